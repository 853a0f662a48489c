#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// File input and output for the render tool. Outputs are written to a hidden temporary file beside the
// target and renamed over it only when complete, so a failed run never leaves a half-written or
// clobbered target.
namespace audio_file_io
{
// The file's path for the standard library: JUCE's UTF-8 name made native (UTF-16 on Windows).
std::filesystem::path nativePath(const juce::File& file);
// The full path in double quotes, for messages.
std::string quoted(const juce::File& file);
// Creates the folder and its missing parents. Batch workers create folders at the same time: a folder
// another worker made in between counts as made (juce::File::createDirectory fails on it). On failure
// `error` says which folder and why.
bool createFolders(const juce::File& folder, std::string& error);

class PendingFile
{
public:
    // tag tells apart several pending versions of one target in one process.
    explicit PendingFile(const juce::File& target, const juce::String& tag = {});
    ~PendingFile(); // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const juce::File& target() const { return targetFile; }
    const juce::File& temporary() const { return temporaryFile; }

    // Renames the temporary file over the target, replacing it in one step (atomic on one file system).
    bool commit(std::string& error);

private:
    juce::File targetFile, temporaryFile;
    bool committed = false;
};

// A buffered output stream on a file that remembers every failed write, short write, seek or close,
// including those of the final flush when the stream is destroyed (JUCE's writers own their stream
// and only flush it from their destructors). Not juce::FileOutputStream: it drops the reason of a short
// write, ignores errors on close and appends to an existing file.
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream(const juce::File& path, std::shared_ptr<std::string> failure);
    ~CheckedFileStream() override;

    bool openedOk() const { return file.is_open(); }
    void flush() override;
    bool setPosition(juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, size_t numBytes) override;

private:
    bool writeAll(const char* data, size_t numBytes);
    void fail(const char* what, int errorNumber);

    std::filebuf file; // unbuffered: the buffer is ours, so every write's result reaches us
    juce::int64 position = 0;
    juce::HeapBlock<char> buffer;
    size_t bytesInBuffer = 0;
    std::shared_ptr<std::string> failure; // first error, empty while everything went well
};

// Writes as text through a pending file; returns an error message or "".
std::string writeTextFile(const juce::File& target, const std::string& text);
std::string writeBinaryFile(const juce::File& target, const void* data, size_t size);

struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormat* format = nullptr; // owned by the format manager
    uint32_t waveMask = 0;               // the WAV channel mask, 0 when the file has none
    int declaredBits = 0;                // the sample size the file declares (20 where JUCE reads 24)
    std::vector<std::string> warnings;   // metadata that did not parse and is dropped, one line each
};

// Opens a WAV, AIFF or FLAC file, once its container has passed input_check (InputCheck.h); returns an
// error message or "".
std::string openInput(juce::AudioFormatManager& formats, const juce::File& file, InputFile& input);

// TPDF dither of ±1 LSB: the generator of a channel from a seed, and its next value (the difference of two
// uniform numbers), in LSB. The same for every writer of the tool, so a stream and a file dither alike.
uint64_t ditherGenerator(uint64_t seed, size_t channel);
double tpdfDither(uint64_t& state);

// An audio writer on a pending file. Samples are rounded to the file's bit depth here, not by JUCE (whose
// float-to-integer path truncates after a 32-bit rounding and so loses the least significant bit of large
// positive samples): integer files round-trip exactly.
class AudioSink
{
public:
    // waveMask 0 writes no channel mask (WAV only uses it). bits 32 with floatData writes IEEE float.
    // metadata goes to JUCE's writer as it is (see FileMetadata.h).
    static std::unique_ptr<AudioSink> open(juce::AudioFormat& format, PendingFile& file, double sampleRate,
                                           int numChannels, uint32_t waveMask, int bits, std::string& error,
                                           const juce::StringPairArray& metadata = {});

    // Adds TPDF dither of ±1 LSB before the rounding to an integer depth: a difference of two uniform
    // numbers per sample, from a generator per channel seeded from seed, so the same seed gives the same
    // file whatever the block sizes.
    void enableTpdfDither(uint64_t seed);
    bool dithers() const { return !ditherState.empty(); }

    bool write(const juce::AudioBuffer<float>& source, int startSample, int numSamples);
    // Finishes the file (header, flush, close); returns an error message or "".
    std::string close();

    int bitsPerSample() const { return bits; }
    bool isFloat() const { return floatData; }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<std::string> failure;
    int numChannels = 0, bits = 16;
    bool floatData = false;
    juce::HeapBlock<int> scratch;
    int scratchSize = 0;
    std::vector<uint64_t> ditherState; // one generator per channel; empty without dither
};

// The bit depth to write: the input's when the format can write it, otherwise the next deeper one it can
// (or its deepest). WAV writes 32 bits only as float.
int outputBitDepth(juce::AudioFormat& format, int inputBits);
} // namespace audio_file_io
