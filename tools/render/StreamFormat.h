#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The sample formats of live streams: a WAV stream (sizes possibly left open, as encoders writing to a pipe
// leave them) or raw interleaved PCM declared as ffmpeg declares it ("s16le:48000:2").
namespace stream_format
{
enum class Sample
{
    s16le,
    s24le,
    s32le,
    f32le
};

struct Shape
{
    Sample sample = Sample::s16le;
    double sampleRate = 48000.0;
    int channels = 2;
    uint32_t waveMask = 0; // from a WAV stream's extensible header; 0 when it has none

    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    int bits() const { return bytesPerSample() * 8; }
    bool isFloat() const { return sample == Sample::f32le; }
};

// "s16le", "s24le", "s32le", "f32le".
const char* sampleName(Sample sample);
bool parseSample(const std::string& name, Sample& sample);
// FORMAT:RATE:CHANNELS; returns an error message or "".
std::string parseRawSpec(const std::string& spec, Shape& shape);
// The sample format of a word length as the tool's --bits names it (16, 24, 32, -32 for float).
Sample sampleForBits(int bits);

// Reads exactly size bytes unless the stream ends or stops first; returns the count read.
using ReadExactly = std::function<size_t(void* data, size_t size)>;

struct WaveStream
{
    Shape shape;
    bool openLength = true;    // the data chunk's size is 0 or 0xFFFFFFFF: audio until the stream ends
    uint64_t dataBytes = 0;    // the announced size otherwise
};

// Reads a WAV or RF64 header up to the first byte of audio; name is how messages call the stream.
// Returns an error message or "".
std::string readWaveHeader(const ReadExactly& read, const std::string& name, WaveStream& stream);

// A WAV header for shape whose RIFF and data sizes are open (0xFFFFFFFF), as ffmpeg writes to a pipe.
// Extensible (with the channel mask) for more than two channels.
std::vector<unsigned char> waveHeader(const Shape& shape);
// Where the sizes sit in that header, and their values for dataBytes of audio (false: too long for RIFF,
// the sizes stay open).
struct SizeFields
{
    size_t riffOffset = 4, dataOffset = 0;
    uint32_t riffSize = 0, dataSize = 0;
};
bool sizeFields(const Shape& shape, uint64_t dataBytes, SizeFields& fields);

// Interleaved bytes to channel buffers (numFrames frames) and back. encode rounds to the depth (with
// dither values from dither[c] when it is not empty) exactly as the file writers do.
void decode(const Shape& shape, const unsigned char* bytes, int numFrames, float* const* channels);
void encode(const Shape& shape, const float* const* channels, int numFrames, unsigned char* bytes,
            std::vector<uint64_t>& dither);
} // namespace stream_format
