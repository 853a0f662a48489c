#include "StandardStreams.h"

#include "AudioFileIo.h"
#include "Platform.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace standard_streams
{
namespace
{
constexpr uint32_t openSize = 0xFFFFFFFFu;

uint32_t readLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t readLe64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLe32(p)) | static_cast<uint64_t>(readLe32(p + 4)) << 32;
}

void putLe(unsigned char* p, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads or writes size bytes at offset of an open file.
bool readAt(std::fstream& f, uint64_t offset, unsigned char* data, size_t size)
{
    f.clear();
    f.seekg(static_cast<std::streamoff>(offset));
    f.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<size_t>(f.gcount()) == size;
}

bool writeAt(std::fstream& f, uint64_t offset, const unsigned char* data, size_t size)
{
    f.clear();
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(f);
}

// A stream whose header promised more audio than came: the writer stopped, or the pipe broke.
std::string endedEarly(uint64_t present, uint64_t promised)
{
    return "standard input ended after " + std::to_string(present) + " of the " + std::to_string(promised) +
           " bytes of audio its WAV header announced";
}

// Walks the chunks to the data chunk and writes the sizes the stream left open.
std::string repairHeader(const juce::File& file)
{
    const auto fileSize = static_cast<uint64_t>(file.getSize());
    std::fstream f(audio_file_io::nativePath(file), std::ios::in | std::ios::out | std::ios::binary);
    unsigned char head[12];
    if (fileSize == 0)
        return "standard input is empty: expected a WAV stream";
    if (!f.is_open() || fileSize < 12 || !readAt(f, 0, head, 12) ||
        (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return "standard input is not a WAV stream (no RIFF or RF64 header)";
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;

    uint64_t position = 12, ds64 = 0;
    for (;;)
    {
        unsigned char chunk[8];
        if (position + 8 > fileSize || !readAt(f, position, chunk, 8))
            return "standard input ends before the WAV stream's audio data";
        const uint32_t size = readLe32(chunk + 4);
        if (std::memcmp(chunk, "ds64", 4) == 0)
            ds64 = position + 8;
        if (std::memcmp(chunk, "data", 4) != 0)
        {
            if (size == openSize)
                return "the WAV stream on standard input has a chunk of unknown length before its audio";
            position += 8 + static_cast<uint64_t>(size) + (size & 1u);
            continue;
        }

        const uint64_t dataStart = position + 8, present = fileSize - dataStart;
        unsigned char field[8];
        if (rf64)
        {
            if (ds64 == 0 || ds64 + 24 > fileSize)
                return "the RF64 stream on standard input has no ds64 chunk before its audio";
            if (!readAt(f, ds64, field, 8))
                return "cannot read back standard input's copy";
            const uint64_t riff = readLe64(field);
            if (riff == 0 || riff == ~uint64_t{0})
            {
                putLe(field, fileSize - 8, 8);
                writeAt(f, ds64, field, 8);
            }
            if (!readAt(f, ds64 + 8, field, 8))
                return "cannot read back standard input's copy";
            const uint64_t data = readLe64(field);
            if (data == 0 || data == ~uint64_t{0})
            {
                putLe(field, present, 8);
                writeAt(f, ds64 + 8, field, 8);
            }
            else if (data > present)
                return endedEarly(present, data);
        }
        else
        {
            if (size == 0 || size == openSize)
            {
                if (present >= openSize)
                    return "the WAV stream on standard input holds more than a RIFF header can describe "
                           "(4 GB): send it as RF64";
                putLe(field, present, 4);
                writeAt(f, position + 4, field, 4);
            }
            else if (size > present)
                return endedEarly(present, size);
            const uint32_t riff = readLe32(head + 4);
            if (riff == 0 || riff == openSize)
            {
                putLe(field, std::min<uint64_t>(fileSize - 8, openSize - 1), 4);
                writeAt(f, 4, field, 4);
            }
        }
        f.flush();
        return f ? std::string() : "cannot write standard input's copy in " + audio_file_io::quoted(file);
    }
}
} // namespace

juce::File temporaryFile(const juce::String& stem, const juce::String& extension)
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getNonexistentChildFile(stem + "-" + juce::String(platform::processId()), extension, false);
}

std::string spoolWaveStream(std::istream& in, const juce::File& file)
{
    auto failure = std::make_shared<std::string>();
    bool readFailed = false;
    {
        audio_file_io::CheckedFileStream out(file, failure);
        if (!out.openedOk())
            return "cannot keep standard input in " + audio_file_io::quoted(file) + ": " + *failure;
        std::vector<char> buffer(1 << 20);
        while (in)
        {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = in.gcount();
            if (got > 0 && !out.write(buffer.data(), static_cast<size_t>(got)))
                break;
        }
        readFailed = in.bad();
    } // closed here: a failed close is a failed copy
    if (readFailed)
        return "cannot read standard input";
    if (!failure->empty())
        return "cannot keep standard input in " + audio_file_io::quoted(file) + ": " + *failure;
    return repairHeader(file);
}

std::string copyToStream(const juce::File& file, std::ostream& out)
{
    std::ifstream in(audio_file_io::nativePath(file), std::ios::binary);
    if (!in.is_open())
        return "cannot read back " + audio_file_io::quoted(file);
    std::vector<char> buffer(1 << 20);
    while (in && out)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            out.write(buffer.data(), in.gcount());
    }
    out.flush();
    if (!out)
        return "cannot write to standard output: the reading end of the pipe closed";
    return in.bad() ? "cannot read back " + audio_file_io::quoted(file) : std::string();
}
} // namespace standard_streams
