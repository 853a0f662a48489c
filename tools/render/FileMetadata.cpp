#include "FileMetadata.h"

#include "InputCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace file_metadata
{
namespace
{
using Bytes = std::vector<char>;

uint32_t bigEndian32(const char* p)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
}

bool readExactly(juce::InputStream& in, char* destination, juce::int64 size)
{
    return size >= 0 && in.read(destination, static_cast<int>(size)) == size;
}

uint64_t littleEndian(const char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

// The chunks with the wanted ids of a WAVE file (RIFF or RF64, little-endian sizes) or an AIFF file
// (big-endian), whole: header, data and pad byte. A damaged length ends the scan; what came before it
// is kept.
std::vector<Bytes> readChunks(const juce::File& file, bool aiff, std::initializer_list<const char*> wanted)
{
    std::vector<Bytes> chunks;
    // As the readers saw the file: a chunk that did not parse is hidden (as JUNK) here too.
    const auto stream = input_check::openForReaders(file, input_check::inspect(file));
    if (stream == nullptr)
        return chunks;
    auto& in = *stream;
    char header[12];
    if (!readExactly(in, header, 12))
        return chunks;
    const bool known = aiff ? std::memcmp(header, "FORM", 4) == 0 &&
                                  (std::memcmp(header + 8, "AIFF", 4) == 0 || std::memcmp(header + 8, "AIFC", 4) == 0)
                            : (std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "RF64", 4) == 0) &&
                                  std::memcmp(header + 8, "WAVE", 4) == 0;
    if (!known)
        return chunks;
    // Up to the end the RIFF or FORM header gives, as the readers walk it (RF64 keeps its size in ds64).
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    const auto declaredEnd = 8 + static_cast<juce::int64>(aiff ? bigEndian32(header + 4) : littleEndian(header + 4, 4));
    const auto end = rf64 ? in.getTotalLength() : std::min(in.getTotalLength(), declaredEnd);
    juce::int64 rf64DataSize = -1;
    // As the readers walk: while a chunk starts before that end.
    while (in.getPosition() < end)
    {
        const auto chunkStart = in.getPosition();
        char chunkHeader[8];
        if (!readExactly(in, chunkHeader, 8))
            break;
        auto size = static_cast<juce::int64>(aiff ? bigEndian32(chunkHeader + 4) : littleEndian(chunkHeader + 4, 4));
        if (!aiff && std::memcmp(chunkHeader, "ds64", 4) == 0 && size >= 16)
        {
            char ds64[16];
            if (!readExactly(in, ds64, 16))
                break;
            rf64DataSize = static_cast<juce::int64>(littleEndian(ds64 + 8, 8));
            in.skipNextBytes(size - 16 + (size & 1));
            continue;
        }
        if (!aiff && std::memcmp(chunkHeader, "data", 4) == 0 && rf64DataSize > 0)
            size = rf64DataSize; // RF64: the real size is in ds64
        // A WAV chunk is padded to an even size, an AIFF chunk (as JUCE reads it) to an even address.
        const auto pad = aiff ? ((chunkStart + 8 + size) & 1) : (size & 1);
        const auto padded = size + pad;
        if (padded > in.getNumBytesRemaining() + pad)
            break;
        bool keep = false;
        for (const char* id : wanted)
            keep = keep || std::memcmp(chunkHeader, id, 4) == 0;
        if (!keep)
        {
            in.skipNextBytes(padded);
            continue;
        }
        Bytes chunk(chunkHeader, chunkHeader + 8);
        chunk.resize(static_cast<size_t>(8 + padded));
        if (!readExactly(in, chunk.data() + 8, std::min(padded, in.getNumBytesRemaining())))
            break;
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// The WAV chunks JUCE's reader does not carry whole: iXML (JUCE keeps only its ASWG part), axml (only an
// ISRC) and chna (ADM channel allocation, beside axml in Atmos masters).
std::vector<Bytes> wavRawChunks(const juce::File& file) { return readChunks(file, false, {"iXML", "axml", "chna"}); }

// The AIFF text chunks, which JUCE does not read.
std::vector<Bytes> aiffTextChunks(const juce::File& file) { return readChunks(file, true, {"NAME", "AUTH", "(c) ", "ANNO"}); }

// Appends whole chunks to a finished WAV file and updates its RIFF size (or, in RF64, its ds64 size).
std::string appendWavChunks(const juce::File& output, const std::vector<Bytes>& chunks)
{
    char header[28] = {};
    {
        juce::FileInputStream in(output);
        if (!in.openedOk() || in.read(header, 28) < 12)
            return "the rendered WAV file cannot be read back";
    }
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    if (rf64 && std::memcmp(header + 12, "ds64", 4) != 0)
        return "the rendered RF64 file has no ds64 chunk";
    juce::int64 added = 0;
    for (const auto& c : chunks)
        added += static_cast<juce::int64>(c.size());
    const auto riffSize = static_cast<uint64_t>(output.getSize() + added - 8);
    if (!rf64 && riffSize > 0xffffffffULL)
        return "the WAV file would grow past 4 GB";
    juce::FileOutputStream out(output);
    if (!out.openedOk())
        return out.getStatus().getErrorMessage().toStdString();
    for (const auto& c : chunks)
        out.write(c.data(), c.size());
    char size[8];
    for (int i = 0; i < 8; ++i)
        size[i] = static_cast<char>(riffSize >> (8 * i));
    const bool patched = rf64 ? out.setPosition(20) && out.write(size, 8) : out.setPosition(4) && out.write(size, 4);
    if (!patched)
        return "cannot update the WAV header";
    out.flush();
    return out.getStatus().wasOk() ? std::string() : out.getStatus().getErrorMessage().toStdString();
}

// Renames every chunk with id `from` of a finished WAV file to `to`, in place (only the four bytes of its id).
std::string renameWavChunks(const juce::File& output, const char* from, const char* to)
{
    std::vector<juce::int64> found;
    {
        juce::FileInputStream in(output);
        char header[12];
        if (!in.openedOk() || !readExactly(in, header, 12))
            return "the rendered WAV file cannot be read back";
        while (in.getPosition() + 8 <= in.getTotalLength())
        {
            const auto at = in.getPosition();
            char chunkHeader[8];
            if (!readExactly(in, chunkHeader, 8))
                break;
            const auto size = static_cast<juce::int64>(littleEndian(chunkHeader + 4, 4));
            if (std::memcmp(chunkHeader, "data", 4) == 0)
                break; // the writer puts its metadata before the audio
            if (std::memcmp(chunkHeader, from, 4) == 0)
                found.push_back(at);
            if (!in.setPosition(at + 8 + size + (size & 1)))
                break;
        }
    }
    if (found.empty())
        return {};
    juce::FileOutputStream out(output);
    for (const auto at : found)
        if (!out.setPosition(at) || !out.write(to, 4))
            return "cannot update the WAV file's chunks";
    out.flush();
    return out.getStatus().wasOk() ? std::string() : out.getStatus().getErrorMessage().toStdString();
}

std::string appendAiffChunks(const juce::File& output, const std::vector<Bytes>& chunks)
{
    const auto length = output.getSize();
    juce::int64 added = 0;
    for (const auto& c : chunks)
        added += static_cast<juce::int64>(c.size());
    const auto formSize = length - 8 + added;
    if (formSize > 0xffffffffLL)
        return "the AIFF file would grow past 4 GB";
    juce::FileOutputStream out(output); // opens at the end
    if (!out.openedOk())
        return out.getStatus().getErrorMessage().toStdString();
    for (const auto& c : chunks)
        out.write(c.data(), c.size());
    const std::array<char, 4> size = {static_cast<char>(formSize >> 24), static_cast<char>(formSize >> 16),
                                      static_cast<char>(formSize >> 8), static_cast<char>(formSize)};
    if (!out.setPosition(4) || !out.write(size.data(), size.size()))
        return "cannot update the AIFF header";
    out.flush();
    return out.getStatus().wasOk() ? std::string() : out.getStatus().getErrorMessage().toStdString();
}

struct FlacBlock
{
    int type;
    Bytes body;
};

// The metadata blocks of a FLAC file, and where its audio frames start; false when it is not FLAC.
bool readFlacBlocks(juce::FileInputStream& in, std::vector<FlacBlock>& blocks)
{
    char magic[4];
    if (!in.openedOk() || !readExactly(in, magic, 4) || std::memcmp(magic, "fLaC", 4) != 0)
        return false;
    for (bool last = false; !last;)
    {
        char header[4];
        if (!readExactly(in, header, 4))
            return false;
        last = (static_cast<uint8_t>(header[0]) & 0x80) != 0;
        const auto size = static_cast<juce::int64>(bigEndian32(header) & 0xffffff);
        if (size > in.getNumBytesRemaining())
            return false;
        FlacBlock block{static_cast<uint8_t>(header[0]) & 0x7f, Bytes(static_cast<size_t>(size))};
        if (!readExactly(in, block.body.data(), size))
            return false;
        blocks.push_back(std::move(block));
    }
    return true;
}

std::string insertFlacBlocks(const juce::File& input, const juce::File& output)
{
    constexpr int vorbisComment = 4, cueSheet = 5, picture = 6;
    std::vector<FlacBlock> fromInput, fromOutput;
    {
        juce::FileInputStream in(input);
        if (!readFlacBlocks(in, fromInput))
            return {}; // nothing readable to carry
    }
    std::vector<FlacBlock> carried;
    for (auto& b : fromInput)
        if ((b.type == vorbisComment || b.type == cueSheet || b.type == picture) &&
            input_check::flacBlockProblem(b.type, b.body).empty()) // a malformed block is dropped (with a warning at open)
            carried.push_back(std::move(b));
    if (carried.empty())
        return {};

    const auto rewritten = output.getSiblingFile(output.getFileName() + ".metadata");
    std::string problem;
    {
        // Both streams close before the rename: Windows cannot replace a file that is open.
        juce::FileInputStream in(output);
        if (!readFlacBlocks(in, fromOutput))
            return "the rendered FLAC file cannot be read back";
        // The encoder writes a Vorbis comment block of its own (its vendor string only): the input's takes its
        // place, as there may be only one.
        std::vector<FlacBlock> blocks;
        for (auto& b : fromOutput)
            if (b.type != vorbisComment)
                blocks.push_back(std::move(b));
        for (auto& b : carried)
            blocks.push_back(std::move(b));

        rewritten.deleteFile();
        juce::FileOutputStream out(rewritten);
        if (!out.openedOk())
            return out.getStatus().getErrorMessage().toStdString();
        out.write("fLaC", 4);
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto size = blocks[i].body.size();
            const char header[4] = {static_cast<char>((i + 1 == blocks.size() ? 0x80 : 0) | blocks[i].type),
                                    static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                                    static_cast<char>(size)};
            out.write(header, 4);
            out.write(blocks[i].body.data(), size);
        }
        out.writeFromInputStream(in, -1); // the audio frames
        out.flush();
        if (!out.getStatus().wasOk())
            problem = out.getStatus().getErrorMessage().toStdString();
    }
    if (!problem.empty())
    {
        rewritten.deleteFile();
        return problem;
    }
    if (!rewritten.moveFileTo(output))
    {
        rewritten.deleteFile();
        return "cannot replace the rendered FLAC file";
    }
    return {};
}
} // namespace

std::string codingHistoryLine(double sampleRate, int bits, int numChannels, const std::string& text)
{
    std::string line = "A=PCM,F=" + std::to_string(static_cast<long long>(std::llround(sampleRate))) +
                       ",W=" + std::to_string(bits);
    if (numChannels == 1)
        line += ",M=mono";
    else if (numChannels == 2)
        line += ",M=stereo";
    return line + ",T=" + text + "\r\n";
}

juce::StringPairArray forWriter(const juce::AudioFormat& format, const juce::StringPairArray& metadata,
                                const juce::File& input, const std::string& historyLine)
{
    juce::StringPairArray values = metadata;
    if (dynamic_cast<const juce::WavAudioFormat*>(&format) != nullptr)
    {
        // iXML and axml are copied whole (copyUncarried): the keys JUCE's reader took from them stay out
        // of its writer, which would write partial copies of its own. (An axml ISRC and a LIST/INFO ISRC
        // share a key: with an axml chunk present, the ISRC travels in it.)
        for (const auto& chunk : wavRawChunks(input))
        {
            if (!juce::CharPointer_UTF8::isValidString(chunk.data() + 8, static_cast<int>(chunk.size() - 8)))
                continue; // not carried (InputCheck hides it), and not text to parse
            const auto text = juce::String::fromUTF8(chunk.data() + 8, static_cast<int>(chunk.size() - 8));
            if (std::memcmp(chunk.data(), "axml", 4) == 0)
            {
                values.remove(juce::StringRef(juce::WavAudioFormat::internationalStandardRecordingCode));
                values.remove(juce::StringRef(juce::WavAudioFormat::riffInfoSource));
            }
            if (std::memcmp(chunk.data(), "iXML", 4) != 0)
                continue;
            if (auto xml = juce::parseXML(text.upToLastOccurrenceOf(">", true, false)); xml != nullptr && xml->hasTagName("BWFXML"))
            {
                values.remove(juce::StringRef(juce::WavAudioFormat::aswgVersion));
                if (const auto* aswg = xml->getChildByName("ASWG"))
                    for (const auto* entry : aswg->getChildIterator())
                        values.remove(juce::StringRef(entry->getTagName()));
            }
        }
        if (values.containsKey(juce::WavAudioFormat::bwavDescription))
        {
            auto history = values[juce::WavAudioFormat::bwavCodingHistory];
            if (history.isNotEmpty() && !history.endsWith("\n"))
                history << "\r\n";
            values.set(juce::WavAudioFormat::bwavCodingHistory, history + juce::String(historyLine));
        }
        return values;
    }
    if (dynamic_cast<const juce::AiffAudioFormat*>(&format) != nullptr)
        return values;
    return {}; // FLAC: JUCE's writer takes none
}

std::string copyUncarried(const juce::AudioFormat& format, const juce::File& input, const juce::File& output)
{
    if (dynamic_cast<const juce::WavAudioFormat*>(&format) != nullptr)
    {
        const auto chunks = wavRawChunks(input);
        // JUCE's writer makes an axml chunk of its own from an ISRC, which a LIST/INFO ISRC shares the key of:
        // an output gets an axml chunk only when its input had one (copied whole below).
        bool inputHasAxml = false;
        for (const auto& c : chunks)
            inputHasAxml = inputHasAxml || std::memcmp(c.data(), "axml", 4) == 0;
        if (!inputHasAxml)
            if (auto problem = renameWavChunks(output, "axml", "JUNK"); !problem.empty())
                return problem;
        return chunks.empty() ? std::string() : appendWavChunks(output, chunks);
    }
    if (dynamic_cast<const juce::AiffAudioFormat*>(&format) != nullptr)
    {
        const auto chunks = aiffTextChunks(input);
        return chunks.empty() ? std::string() : appendAiffChunks(output, chunks);
    }
    if (dynamic_cast<const juce::FlacAudioFormat*>(&format) != nullptr)
        return insertFlacBlocks(input, output);
    return {};
}
} // namespace file_metadata
