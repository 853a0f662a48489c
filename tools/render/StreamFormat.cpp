/*
 * Parses and builds WAV headers and converts between interleaved PCM bytes and float channel
 * buffers. A Shape, obtained from a raw specification or a stream's header, gives the sample
 * layout that decode, encode and the header functions share. readWaveHeader pulls bytes forward
 * through a callback and never seeks, so it works on a pipe. waveHeader leaves the lengths open,
 * and sizeFields supplies the values and offsets to patch in once the amount of audio is known.
 * Integers are assembled byte by byte, independent of the machine's byte order.
 */
#include "StreamFormat.h"

#include "AudioFileIo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace stream_format
{
namespace
{
// Marks a length as unknown. A real RIFF size must therefore stay below it.
constexpr uint32_t openSize = 0xFFFFFFFFu;

struct SampleName
{
    Sample sample;
    const char* name;
    int bytes;
};
// The one table behind names, parsing and byte widths. A new format also needs its cases in
// decode, sampleForBits and the format check of readWaveHeader.
const SampleName sampleNames[] = {
    {Sample::s16le, "s16le", 2}, {Sample::s24le, "s24le", 3}, {Sample::s32le, "s32le", 4}, {Sample::f32le, "f32le", 4}};

// Returns 32 bits so that callers can shift the value left by 16 without overflowing a signed int.
// The bytes 0x80 0xBB give 0xBB80, which is 48000.
uint32_t le16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t le32(const unsigned char* p)
{
    return le16(p) | le16(p + 2) << 16;
}

uint64_t le64(const unsigned char* p)
{
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Appends the lowest byte first and drops anything above the requested width: 40 in 4 bytes
// becomes 28 00 00 00 in hexadecimal.
void put(std::vector<unsigned char>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Copies exactly four characters without the terminator, so a tag must not be shorter.
void putTag(std::vector<unsigned char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

int Shape::bytesPerSample() const
{
    for (const auto& s : sampleNames)
        if (s.sample == sample)
            return s.bytes;
    return 2;
}

const char* sampleName(Sample sample)
{
    for (const auto& s : sampleNames)
        if (s.sample == sample)
            return s.name;
    return "";
}

// The match is exact and case-sensitive; sample is left as it was when nothing matches.
bool parseSample(const std::string& name, Sample& sample)
{
    for (const auto& s : sampleNames)
        if (name == s.name)
        {
            sample = s.sample;
            return true;
        }
    return false;
}

// Any value other than 24, 32 or -32 falls back to 16-bit.
Sample sampleForBits(int bits)
{
    switch (bits)
    {
    case 24: return Sample::s24le;
    case 32: return Sample::s32le;
    case -32: return Sample::f32le;
    default: return Sample::s16le;
    }
}

// Splits at the first two colons and checks the parts in order. The sample format is stored as
// soon as it parses, so shape may be partly changed when a later part is refused.
std::string parseRawSpec(const std::string& spec, Shape& shape)
{
    const std::string usage = "--raw needs FORMAT:RATE:CHANNELS with FORMAT s16le, s24le, s32le or f32le (for "
                              "example s16le:48000:2), got \"" + spec + "\"";
    const auto first = spec.find(':');
    // The second search depends on the first having succeeded, because npos + 1 would wrap to 0
    // and search from the start.
    const auto second = first == std::string::npos ? std::string::npos : spec.find(':', first + 1);
    if (second == std::string::npos || !parseSample(spec.substr(0, first), shape.sample))
        return usage;
    const std::string rate = spec.substr(first + 1, second - first - 1), channels = spec.substr(second + 1);
    char* end = nullptr;
    const double r = std::strtod(rate.c_str(), &end);
    // An empty text has to be tested separately, since strtod then stops at the terminator as if
    // all had been read. Writing the range as a negated condition also refuses NaN. 44100.5 fails
    // the whole-number test, while 48e3 passes as 48000.
    if (rate.empty() || *end != '\0' || !(r >= 8000 && r <= 384000) || r != std::floor(r))
        return "--raw: the sample rate needs a whole number of Hz from 8000 to 384000, got \"" + rate + "\"";
    const long c = std::strtol(channels.c_str(), &end, 10);
    // A third colon ends up in this text and is refused as a trailing character. Numbers too large
    // for long are clamped by strtol and fail the limit of 64.
    if (channels.empty() || *end != '\0' || c < 1 || c > 64)
        return "--raw: the channel count needs a whole number, got \"" + channels + "\"";
    shape.sampleRate = r;
    shape.channels = static_cast<int>(c);
    shape.waveMask = 0;
    return {};
}

// Walks the chunks in stream order until data, leaving the next read at the first audio byte. The
// stream's fields are meaningful only when the returned message is empty.
std::string readWaveHeader(const ReadExactly& read, const std::string& name, WaveStream& stream)
{
    const std::string truncated = name + " ends inside its WAV header, before the audio data";
    unsigned char head[12];
    const size_t got = read(head, sizeof(head));
    if (got == 0)
        return name + " is empty: expected a WAV stream (or raw PCM declared with --raw FORMAT:RATE:CHANNELS)";
    // Compares just the bytes that arrived, so a stream ending after "RI" is reported as cut short
    // and not as something other than WAV.
    const bool riff = std::memcmp(head, "RIFF", std::min<size_t>(got, 4)) == 0;
    const bool rf64 = std::memcmp(head, "RF64", std::min<size_t>(got, 4)) == 0;
    if (!riff && !rf64)
        return name + " is not a WAV stream (no RIFF or RF64 header; raw PCM needs --raw FORMAT:RATE:CHANNELS)";
    if (got < sizeof(head))
        return truncated;
    if (std::memcmp(head + 8, "WAVE", 4) != 0)
        return name + " is a RIFF stream but not WAVE audio";

    bool haveFormat = false;
    // Stays 0 without a usable ds64 chunk, which makes an RF64 stream with an open data size count
    // as open-ended.
    uint64_t ds64Data = 0;
    std::vector<unsigned char> body;
    for (;;)
    {
        unsigned char chunk[8];
        if (read(chunk, sizeof(chunk)) != sizeof(chunk))
            return truncated;
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                return name + " has no format chunk before its audio: the WAV header is damaged";
            uint64_t bytes = size;
            // RF64 puts the marker in the 32-bit field and the true size in ds64. In a plain RIFF
            // stream the marker stays and means audio until the end.
            if (rf64 && size == openSize)
                bytes = ds64Data;
            stream.openLength = bytes == 0 || bytes == openSize || bytes == ~uint64_t{0};
            stream.dataBytes = stream.openLength ? 0 : bytes;
            return {};
        }
        // Tested after the data chunk, where an open size is allowed. Any other chunk needs a
        // known length to find the one that follows.
        if (size == openSize)
            return name + " has a chunk of unknown length before its audio: the WAV header is damaged";
        const bool wanted = std::memcmp(chunk, "fmt ", 4) == 0 || std::memcmp(chunk, "ds64", 4) == 0;
        // These bodies are kept in memory, so a damaged size must not make the buffer grow without
        // limit.
        if (wanted && size > 4096)
            return name + "'s \"" + std::string(reinterpret_cast<char*>(chunk), 4) +
                   "\" chunk is too large: the WAV header is damaged";
        // Other chunks are skipped as they arrive, a piece at a time.
        uint64_t left = static_cast<uint64_t>(size) + (size & 1u);
        // The count in left includes the pad byte after an odd-sized chunk: size 5 consumes 6
        // bytes. Without it the next chunk header would be read one byte off.
        body.clear();
        while (left > 0)
        {
            unsigned char piece[4096];
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof(piece)));
            if (read(piece, n) != n)
                return truncated;
            if (wanted)
                body.insert(body.end(), piece, piece + n);
            left -= n;
        }
        // The ds64 body begins with the 64-bit RIFF size, followed by the data size at offset 8.
        if (std::memcmp(chunk, "ds64", 4) == 0 && body.size() >= 24)
            ds64Data = le64(body.data() + 8);
        if (std::memcmp(chunk, "fmt ", 4) != 0)
            continue;

        // The fields read below reach up to byte 15.
        if (size < 16)
            return name + "'s format chunk is damaged (" + std::to_string(size) + " bytes)";
        uint32_t tag = le16(body.data());
        const uint32_t channels = le16(body.data() + 2), rate = le32(body.data() + 4);
        const uint32_t blockAlign = le16(body.data() + 12), bits = le16(body.data() + 14);
        auto& shape = stream.shape;
        shape.waveMask = 0;
        // An extensible chunk shorter than 40 bytes keeps the tag 0xFFFE and is refused below as
        // format 65534. For a full one, bits remains the container width; the separate count of
        // valid bits is not read.
        if (tag == 0xFFFE && size >= 40)
        {
            shape.waveMask = le32(body.data() + 20);
            tag = le16(body.data() + 24); // the sub-format GUID starts with the format tag
        }
        if (channels == 0 || rate == 0)
            return name + "'s format chunk is damaged (" + std::to_string(channels) + " channels at " +
                   std::to_string(rate) + " Hz)";
        if (tag == 1 && bits == 16)
            shape.sample = Sample::s16le;
        else if (tag == 1 && bits == 24)
            shape.sample = Sample::s24le;
        else if (tag == 1 && bits == 32)
            shape.sample = Sample::s32le;
        else if (tag == 3 && bits == 32)
            shape.sample = Sample::f32le;
        else
            return name + " holds " + (tag == 3 ? std::to_string(bits) + "-bit float" : tag == 1 ? std::to_string(bits) + "-bit" : "format " + std::to_string(tag)) +
                   " audio: a live stream takes 16, 24 or 32-bit integer or 32-bit float PCM";
        shape.channels = static_cast<int>(channels);
        shape.sampleRate = rate;
        // decode steps by bytesPerFrame, so the announced frame size has to agree: 6 channels of
        // 24 bits need 18 bytes.
        if (blockAlign != static_cast<uint32_t>(shape.bytesPerFrame()))
            return name + "'s format chunk is damaged (block align " + std::to_string(blockAlign) + " for " +
                   std::to_string(channels) + " channels of " + std::to_string(bits) + " bits)";
        haveFormat = true;
    }
}

// The result is 44 bytes for one or two channels and 68 for more. The data size must remain the
// last four bytes, because sizeFields locates it from the end.
std::vector<unsigned char> waveHeader(const Shape& shape)
{
    const bool extensible = shape.channels > 2;
    const uint32_t tag = shape.isFloat() ? 3 : 1;
    std::vector<unsigned char> h;
    putTag(h, "RIFF");
    put(h, openSize, 4);
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put(h, extensible ? 40 : 16, 4);
    put(h, extensible ? 0xFFFE : tag, 2);
    put(h, static_cast<uint64_t>(shape.channels), 2);
    put(h, static_cast<uint64_t>(shape.sampleRate), 4);
    // Bytes per second: 48000 Hz at 4 bytes per frame gives 192000.
    put(h, static_cast<uint64_t>(shape.sampleRate) * static_cast<uint64_t>(shape.bytesPerFrame()), 4);
    put(h, static_cast<uint64_t>(shape.bytesPerFrame()), 2);
    put(h, static_cast<uint64_t>(shape.bits()), 2);
    if (extensible)
    {
        // Length of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
        // sub-format GUID.
        put(h, 22, 2);
        put(h, static_cast<uint64_t>(shape.bits()), 2);
        put(h, shape.waveMask, 4);
        // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: the tag, then 00000000-0010-8000-00aa00389b71.
        put(h, tag, 4);
        const unsigned char rest[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.insert(h.end(), rest, rest + sizeof(rest));
    }
    putTag(h, "data");
    put(h, openSize, 4);
    return h;
}

// Builds the header again to learn its length, so shape must be the one the header was written
// with. When it returns false the offsets are set but the sizes are not.
bool sizeFields(const Shape& shape, uint64_t dataBytes, SizeFields& fields)
{
    const size_t headerSize = waveHeader(shape).size();
    fields.riffOffset = 4;
    fields.dataOffset = headerSize - 4;
    // The RIFF size leaves out its own tag and size field but includes the pad byte after odd
    // data. Three bytes of mono 24-bit audio give 44 - 8 + 3 + 1 = 40, while the data size stays
    // 3.
    const uint64_t riff = headerSize - 8 + dataBytes + (dataBytes & 1u);
    if (riff >= openSize)
        return false;
    fields.riffSize = static_cast<uint32_t>(riff);
    fields.dataSize = static_cast<uint32_t>(dataBytes);
    return true;
}

void decode(const Shape& shape, const unsigned char* bytes, int numFrames, float* const* channels)
{
    const int stride = shape.bytesPerFrame(), width = shape.bytesPerSample();
    // Integers left-justified in 32 bits and scaled by 1 / (2^31 - 1), as JUCE's file readers do, so a
    // stream and a file of the same samples give the processor the same numbers.
    const float scale = 1.0f / static_cast<float>(0x7fffffff);
    // Handles one channel at a time, starting at its first sample and stepping a whole frame. As a
    // float 0x7fffffff rounds to 2^31, so the 16-bit value 0x4000 becomes exactly 0.5.
    for (int c = 0; c < shape.channels; ++c)
    {
        const unsigned char* p = bytes + c * width;
        float* dest = channels[c];
        for (int i = 0; i < numFrames; ++i, p += stride)
        {
            switch (shape.sample)
            {
            case Sample::s16le:
                dest[i] = static_cast<float>(static_cast<int32_t>(le16(p) << 16)) * scale;
                break;
            case Sample::s24le:
                // Shifting the 24-bit value up by 8 moves its sign bit to bit 31, so the
                // conversion to int32_t gives the right sign.
                dest[i] = static_cast<float>(static_cast<int32_t>((le16(p) | static_cast<uint32_t>(p[2]) << 16) << 8)) * scale;
                break;
            case Sample::s32le:
                dest[i] = static_cast<float>(static_cast<int32_t>(le32(p))) * scale;
                break;
            case Sample::f32le:
            {
                const uint32_t bits = le32(p);
                // The bit pattern is copied unchanged, so values beyond full scale survive.
                std::memcpy(&dest[i], &bits, 4);
                break;
            }
            }
        }
    }
}

// A non-empty dither needs an entry for every channel. The entries are generator states kept by
// the caller, so the noise continues from one call to the next.
void encode(const Shape& shape, const float* const* channels, int numFrames, unsigned char* bytes,
            std::vector<uint64_t>& dither)
{
    const int stride = shape.bytesPerFrame(), width = shape.bytesPerSample();
    // Full scale in integer steps, 32768 for 16 bits. Float output does not use it.
    const double scale = std::ldexp(1.0, shape.bits() - 1);
    for (int c = 0; c < shape.channels; ++c)
    {
        unsigned char* p = bytes + c * width;
        const float* src = channels[c];
        uint64_t* state = dither.empty() ? nullptr : &dither[static_cast<size_t>(c)];
        for (int i = 0; i < numFrames; ++i, p += stride)
        {
            uint32_t word = 0;
            if (shape.isFloat())
            {
                std::memcpy(&word, &src[i], 4);
            }
            else
            {
                // Rounded as the file writers round: scaled, dithered, clamped, to the nearest integer.
                double v = static_cast<double>(src[i]) * scale;
                // Added after scaling, so the noise is measured in steps of the target depth.
                if (state != nullptr)
                    v += audio_file_io::tpdfDither(*state);
                // NaN is the one value unequal to itself and becomes silence, as rounding it would
                // give no defined integer. At 16 bits, 1.0 scales to 32768 and is clamped to
                // 32767, while -1.0 reaches -32768.
                v = v == v ? std::clamp(v, -scale, scale - 1.0) : 0.0;
                word = static_cast<uint32_t>(static_cast<int64_t>(std::llrint(v)));
            }
            // Negative numbers are in two's complement here, so writing the low bytes alone keeps
            // the sign at each width: -1 in 16 bits is FF FF.
            for (int b = 0; b < width; ++b)
                p[b] = static_cast<unsigned char>(word >> (8 * b));
        }
    }
}
} // namespace stream_format
