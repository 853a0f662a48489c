// Damaged, truncated and unusual files through the built tool: each renders right or fails with one line,
// and metadata that does not parse is dropped with a warning. One small file per kind of fault, made here.
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

// Yields the n low bytes of v, lowest first: le(48000, 4) gives 80 BB 00 00. Higher bits are cut
// off, so a negative sample cast to uint64_t still leaves its two's-complement bytes. n must not
// exceed 8, the width of v.
Bytes le(uint64_t v, int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        b += static_cast<char>(v >> (8 * i));
    return b;
}
// The same bytes as le() but highest first, as AIFF and FLAC store them: be(48000, 4) gives 00 00
// BB 80. FLAC block sizes use it with n = 3.
Bytes be(uint64_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; --i)
        b += static_cast<char>(v >> (8 * i));
    return b;
}

// A chunk: id, then the declared size (the body's own unless given), the body and its pad byte.
Bytes chunk(const char* id, const Bytes& body, int64_t declared = -1, bool bigEndian = false)
{
    // A negative declared means "tell the truth"; zero or more is written as it stands, whatever
    // the body holds. Only the low 32 bits reach the file.
    const auto size = static_cast<uint64_t>(declared >= 0 ? declared : static_cast<int64_t>(body.size()));
    // The id is taken as exactly four bytes rather than up to a terminator, so an id with zero
    // bytes in it, such as "\x01\0\0\0", is written whole.
    Bytes c = Bytes(id, 4) + (bigEndian ? be(size, 4) : le(size, 4)) + body;
    // RIFF and AIFF chunks start on even offsets, and the pad byte is not counted in the size. A
    // chunk with a declared size gets no pad, so the caller controls each byte that follows the
    // body.
    if (body.size() % 2 == 1 && declared < 0)
        c += '\0';
    return c;
}

// The 16-byte PCM format body. Byte rate and block align follow from the other fields, so a case
// that wants them to disagree passes its own blockAlign.
Bytes fmt(int tag, int channels, uint32_t rate, int bits, int blockAlign = -1)
{
    // Samples occupy whole bytes, so bits are rounded up: 20-bit stereo gives 2 * ((20 + 7) / 8) =
    // 6 bytes a frame.
    const int align = blockAlign >= 0 ? blockAlign : channels * ((bits + 7) / 8);
    return chunk("fmt ", le(static_cast<uint64_t>(tag), 2) + le(static_cast<uint64_t>(channels), 2) + le(rate, 4) +
                             le(static_cast<uint64_t>(rate) * static_cast<uint64_t>(align), 4) +
                             le(static_cast<uint64_t>(align), 2) + le(static_cast<uint64_t>(bits), 2));
}

// A 1 kHz sine at -6 dBFS, 0.5 s of 16-bit mono at 48 kHz.
Bytes sine16()
{
    Bytes b;
    // 24000 samples of two bytes make 48000 bytes of audio, a figure that the file sizes in the
    // expected messages depend on.
    for (int i = 0; i < 24000; ++i)
        b += le(static_cast<uint64_t>(static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)))), 2);
    return b;
}

// The RIFF size leaves out the 8 bytes of id and size but counts the 4 of "WAVE". Anything a case
// appends to the result lies past the end this header gives.
Bytes wav(const Bytes& chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }
// Extra chunks go between fmt and data, so the first one starts at byte 12 + 24 = 36, the offset
// the expected messages name. They are met before the audio, which is a full, valid data chunk.
Bytes goodWav(const Bytes& extraChunks) { return wav(fmt(1, 1, 48000, 16) + extraChunks + chunk("data", sine16())); }

// The 80-bit extended float of an AIFF COMM chunk.
Bytes extended(double v)
{
    // For 48000, frexp gives 0.732421875 and exponent 16. The stored exponent is 16383 + 15 =
    // 16398 (0x400E) and the mantissa 0xBB80000000000000, whose top bit is the explicit leading
    // one of this format. The minus one is there because frexp's mantissa is below 1 while the
    // format's is at least 1. Only positive v is encoded rightly: no sign is written, and zero has
    // no special case.
    int exponent = 0;
    const double mantissa = std::frexp(v, &exponent); // v = mantissa * 2^exponent, 0.5 <= mantissa < 1
    return be(static_cast<uint64_t>(16383 + exponent - 1), 2) + be(static_cast<uint64_t>(std::ldexp(mantissa, 64)), 8);
}

// Unlike fmt(), a COMM chunk carries the number of frames, so a case can make it contradict the
// bytes in SSND.
Bytes comm(int channels, uint32_t frames, int bits, double rate)
{
    return chunk("COMM", be(static_cast<uint64_t>(channels), 2) + be(frames, 4) + be(static_cast<uint64_t>(bits), 2) + extended(rate),
                 -1, true);
}

// The two zero words are SSND's offset and block size. These 8 bytes count in the chunk's size but
// are not audio.
Bytes ssnd(const Bytes& samples) { return chunk("SSND", be(0, 4) + be(0, 4) + samples, -1, true); }

Bytes aiff(const Bytes& chunks) { return "FORM" + be(4 + chunks.size(), 4) + "AIFF" + chunks; }

// The same samples as sine16() with the bytes of each swapped, for AIFF.
Bytes sine16BigEndian()
{
    Bytes b;
    for (int i = 0; i < 24000; ++i)
        b += be(static_cast<uint64_t>(static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)))), 2);
    return b;
}

// Each marker takes 8 bytes: a two-byte id from 1 up, a four-byte position, and the name "m"
// behind its length byte. The count field has 16 bits, so 65535 is the most a file can declare.
Bytes markers(int count)
{
    Bytes m = be(static_cast<uint64_t>(count), 2);
    for (int i = 0; i < count; ++i)
        m += be(static_cast<uint64_t>(i + 1), 2) + be(static_cast<uint64_t>(i), 4) + Bytes("\x01m", 2);
    return chunk("MARK", m, -1, true);
}

// Each tag opened is closed again, so depth is the only unusual thing about the text.
Bytes deepXml(int depth)
{
    Bytes x;
    for (int i = 0; i < depth; ++i)
        x += "<a>";
    for (int i = 0; i < depth; ++i)
        x += "</a>";
    return "<BWFXML>" + x + "</BWFXML>";
}

// A FLAC file: "fLaC", the given metadata blocks (type, body), then the audio frames of a real file.
struct FlacParts
{
    // The body of the STREAMINFO block without its 4-byte header, and all that follows the last
    // metadata block.
    Bytes streamInfo, frames;
};

// Walks the metadata blocks of a FLAC file to find where the audio starts. The file must be
// complete: the walk ends only at a block flagged as last, and offsets are not checked against the
// file's size.
FlacParts flacParts(const juce::File& made)
{
    juce::MemoryBlock data;
    made.loadFileAsData(data);
    const Bytes all(static_cast<const char*>(data.getData()), data.getSize());
    FlacParts parts;
    size_t at = 4;
    for (bool last = false; !last;)
    {
        // A block header is one byte of flag and type, then a 24-bit big-endian body size. 0x84,
        // for example, is the last block, of type 4.
        last = (static_cast<uint8_t>(all[at]) & 0x80) != 0;
        const int type = static_cast<uint8_t>(all[at]) & 0x7f;
        const size_t size = (static_cast<uint8_t>(all[at + 1]) << 16) | (static_cast<uint8_t>(all[at + 2]) << 8) | static_cast<uint8_t>(all[at + 3]);
        if (type == 0)
            parts.streamInfo = all.substr(at + 4, size);
        // The size does not count the block's own 4-byte header.
        at += 4 + size;
    }
    parts.frames = all.substr(at);
    return parts;
}

// Puts a file back together around real frames. STREAMINFO goes first, as FLAC requires, and
// callers pass only the blocks that come after it.
Bytes flac(const FlacParts& parts, const std::vector<std::pair<int, Bytes>>& blocks)
{
    Bytes f = "fLaC";
    std::vector<std::pair<int, Bytes>> all{{0, parts.streamInfo}};
    all.insert(all.end(), blocks.begin(), blocks.end());
    // Only the final block carries the 0x80 flag. With one comment block of type 4 the header
    // bytes are 0x00 and 0x84; with no extra blocks STREAMINFO itself gets 0x80.
    for (size_t i = 0; i < all.size(); ++i)
        f += static_cast<char>((i + 1 == all.size() ? 0x80 : 0) | all[i].first) + be(all[i].second.size(), 3) + all[i].second;
    return f + parts.frames;
}

// Works on a copy of the body, so the parts it came from stay as they were.
Bytes withTotalSamples(Bytes streamInfo, uint64_t total)
{
    // The total is a 36-bit field: the low half of byte 13 and bytes 14 to 17. The high half of
    // byte 13 belongs to the sample size and is kept. For 1 << 35 the low half becomes 8 and the
    // four bytes after it are zero.
    streamInfo[13] = static_cast<char>((static_cast<uint8_t>(streamInfo[13]) & 0xf0) | ((total >> 32) & 15));
    const Bytes low = be(total & 0xffffffffu, 4);
    streamInfo.replace(14, 4, low);
    return streamInfo;
}

// The declared count is independent of the comments given, so the two can disagree. With the one
// comment "TITLE=one" the block is 4 + 6 + 4 + 4 + 9 = 27 bytes, the figure in the expected
// warning.
Bytes vorbisComments(uint32_t declaredCount, const std::vector<Bytes>& comments)
{
    Bytes v = le(6, 4) + "vendor" + le(declaredCount, 4);
    for (const auto& c : comments)
        v += le(c.size(), 4) + c;
    return v;
}

// How many chunks with this id a RIFF file holds.
int countChunks(const juce::File& file, const char* id)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    const auto* p = static_cast<const char*>(data.getData());
    int count = 0;
    // Starts after "RIFF", the size and "WAVE", and goes by the file's real length instead of the
    // RIFF size, so chunks written past the declared end are counted too. Chunks nested in a LIST
    // are not.
    for (size_t at = 12; at + 8 <= data.getSize();)
    {
        // The top byte is widened before its shift, since in a plain int a value of 0x80 or more
        // would reach the sign bit.
        const uint64_t size = static_cast<uint8_t>(p[at + 4]) | static_cast<uint8_t>(p[at + 5]) << 8 |
                              static_cast<uint8_t>(p[at + 6]) << 16 | static_cast<uint64_t>(static_cast<uint8_t>(p[at + 7])) << 24;
        count += std::memcmp(p + at, id, 4) == 0 ? 1 : 0;
        // An odd body is followed by a pad byte: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return count;
}

class RenderDamagedInput : public ToolFixture
{
protected:
    // Writes content as a file in the fixture's directory and runs the tool on it there. Leveler
    // and limiter are switched off so that the output can be compared with the input.
    tool_process::Run render(const Bytes& content, const char* name, const char* out)
    {
        const auto in = dir.getChildFile(name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns one.
        EXPECT_TRUE(in.replaceWithData(content.data(), content.size()));
        return tool_process::run(tool_process::toolUnderTest(),
                                 {name, out, "--quiet", "--set", "levelerOn=0", "--set", "limiterOn=0"}, dir);
    }
};
} // namespace

// Each kind of damaged file the tool met in libraries and under a mutation fuzzer: a file the readers must
// not be asked about is refused with one line (exit 1, nothing written); metadata that does not parse is
// dropped with a warning and the audio renders (exit 0).
TEST_F(RenderDamagedInput, EachFaultRendersRightOrFailsWithOneLine)
{
    // A real encoder makes the FLAC frames; the cases then rewrite only the metadata in front of
    // them.
    juce::AudioBuffer<float> tone(1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample(0, i, 0.5f * std::sin(0.1f * static_cast<float>(i)));
    tool_process::writeFile(dir.getChildFile("made.flac"), format("flac"), tone, 48000.0, 16);
    const auto flacFile = flacParts(dir.getChildFile("made.flac"));

    // One row of the table. Exit code 1 also demands a single line of error and no output file;
    // exit code 0 demands an output with audible audio. The last two members have defaults, so
    // most rows can leave them out.
    struct Case
    {
        const char* what;
        Bytes content;
        const char* name;
        int exitCode;
        // An empty text is found in any output, so a row that gives one leaves standard error
        // unchecked.
        const char* says;                 // in standard error
        std::vector<const char*> absentChunks = {}; // WAV chunks the output must not have
        std::pair<const char*, const char*> keeps = {};  // a metadata field the output must carry
    };
    // "IN" in an expected text stands for the input's full path, filled in by the loop below.
    // Sizes and offsets in the texts follow from the builders: the smpl file is 36 + 8 + 36 + 8 +
    // 48000 = 48088 bytes. Changing the length of sine16() or the order in goodWav() therefore
    // changes these texts as well.
    const Case cases[] = {
        // Faults that crashed the render.
        {"fmt fields that made the WAV reader divide INT_MIN by -1",
         wav("fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(0xffffffffu, 4) + le(0x80000000u, 4) + le(4, 2) + le(0xffff, 2) +
             chunk("data", Bytes(64, '\0'))),
         "fpe.wav", 1, "cannot read \"IN\": the fmt chunk declares a sample rate of 4.29497e+09 Hz (this tool reads 1 kHz to 768 kHz)"},
        {"an AIFF COMM declaring frames of zero bytes", aiff(comm(1, 10, 7, 48000.0) + ssnd(Bytes(20, '\0'))), "zero.aiff", 1,
         "the COMM chunk declares 7-bit PCM samples (this tool reads 8, 12, 16, 20, 24 and 32-bit PCM and 32-bit float)"},
        {"iXML nested 100000 deep", goodWav(chunk("iXML", deepXml(100000))), "deep.wav", 0,
         "warning: \"IN\": the 'iXML' chunk is dropped: its text is not well-formed XML"},
        {"a cue chunk declaring more points than it holds", goodWav(chunk("cue ", le(0x7fffffff, 4) + Bytes(36, '\0'))), "cue.wav", 0,
         "warning: \"IN\": the 'cue ' chunk is dropped: it declares 2147483647 points in 40 bytes"},
        {"a smpl chunk declaring 4 GB", goodWav(chunk("smpl", Bytes(36, '\0'), 0xfffffff0)), "smpl.wav", 1,
         "the 'smpl' chunk at byte 36 announces 4294967280 bytes, past the end of the file (48088 bytes)"},
        {"a bext chunk declaring 2 GB", goodWav(chunk("bext", Bytes(602, '\0'), 0x80000000)), "bext.wav", 1,
         "the 'bext' chunk at byte 36 announces 2147483648 bytes, past the end of the file"},
        {"a sample rate of 1 Hz", wav(fmt(1, 1, 1, 16) + chunk("data", Bytes(4000, '\0'))), "slow.wav", 1,
         "the fmt chunk declares a sample rate of 1 Hz"},
        {"an RF64 ds64 declaring a terabyte of audio",
         "RF64" + le(0xffffffffu, 4) + "WAVE" + chunk("ds64", le(1ull << 40, 8) + le(1ull << 40, 8) + le(0, 8) + le(0, 4)) +
             fmt(1, 1, 48000, 16) + chunk("data", Bytes(64, '\0'), 0xffffffff),
         "tera.wav", 1, "the data chunk announces 1099511627776 bytes of audio, but the file holds 64 bytes after its header"},
        {"iXML that is not UTF-8", goodWav(chunk("iXML", "<BWFXML><NOTE>\xff\xfe\xc3</NOTE></BWFXML>")), "utf8.wav", 0,
         "the 'iXML' chunk is dropped: its text is not valid UTF-8"},
        // Faults that hung it.
        {"a data chunk announcing more than the file holds", wav(fmt(1, 1, 48000, 16) + chunk("data", Bytes(100, '\0'), 50000000)),
         "short.wav", 1, "the data chunk announces 50000000 bytes of audio, but the file holds 100 bytes after its header (cut short, or a damaged header)"},
        {"an AIFF whose SSND comes before a COMM announcing more frames", aiff(ssnd(Bytes(200, '\0')) + comm(1, 100000000, 16, 48000.0)),
         "order.aiff", 1, "the COMM chunk announces 100000000 frames (200000000 bytes), but the SSND chunk holds 200 bytes"},
        {"a FLAC announcing more samples than its frames can hold",
         flac({withTotalSamples(flacFile.streamInfo, 1ull << 35), flacFile.frames}, {}), "long.flac", 1,
         "STREAMINFO announces 34359738368 samples, more than the file's"},
        {"iXML with a processing instruction followed by text", goodWav(chunk("iXML", "<BWFXML><?pi x?>text</BWFXML>")), "pi.wav", 0, ""},
        {"an AIFF frame larger than the reader's buffer", aiff(comm(4000, 1, 16, 48000.0) + ssnd(Bytes(8000, '\0'))), "wide.aiff", 1,
         "the COMM chunk declares 4000 channels (this tool reads 1 to 64)"},
        {"a LIST/adtl chunk running past the end of the file", goodWav(chunk("LIST", "adtl" + chunk("labl", le(1, 4) + "x"), 1 << 20)),
         "list.wav", 1, "the 'LIST' chunk at byte 36 announces 1048576 bytes, past the end of the file"},
        {"a LIST/adtl entry running past its chunk", goodWav(chunk("LIST", "adtl" + Bytes("labl", 4) + le(1000, 4) + le(1, 4))),
         "adtl.wav", 0, "the 'LIST' chunk is dropped: its 'labl' entry of 1000 bytes runs past its end"},
        {"an AIFF with 65535 markers", aiff(comm(1, 24000, 16, 48000.0) + markers(65535) + ssnd(sine16BigEndian())), "marks.aiff", 0,
         "the 'MARK' chunk is dropped: it holds 65535 markers, more than the 1024 this tool carries"},
        // Faults that gave a wrong result with exit status 0.
        {"4-bit PCM", wav(fmt(1, 1, 48000, 4, 1) + chunk("data", Bytes(100, '\0'))), "four.wav", 1,
         "the fmt chunk declares 4-bit PCM samples"},
        {"no data chunk", wav(fmt(1, 1, 48000, 16)), "nodata.wav", 1, "the file has no data chunk: there is no audio in it"},
        {"a sample rate of 3 Hz", wav(fmt(1, 1, 3, 16) + chunk("data", Bytes(100, '\0'))), "three.wav", 1,
         "the fmt chunk declares a sample rate of 3 Hz"},
        {"a block align that does not fit the samples", wav(fmt(1, 2, 48000, 16, 3) + chunk("data", Bytes(96, '\0'))), "align.wav", 1,
         "the fmt chunk's block align of 3 bytes does not fit 2 channels of 16-bit samples (4 bytes)"},
        {"a FLAC with a malformed Vorbis comment block",
         flac(flacFile, {{4, vorbisComments(5, {"TITLE=one"})}}), "tags.flac", 0,
         "the Vorbis comment block is dropped: it declares 5 comments in 27 bytes"},
        // Found by the file fuzzer.
        {"iXML that is not UTF-8, past the end the RIFF header gives",
         [] {
             // Appended after goodWav() has fixed the RIFF size, so the chunk is in the file but
             // outside the declared form.
             return goodWav("") + chunk("iXML", "<BWFXML>\xff\xff</BWFXML>");
         }(),
         "beyond.wav", 0, "", {"iXML"}},
        {"a chunk that starts before the end the FORM header gives and declares 4 GB",
         [] {
             // Header 12, COMM 26 and SSND 48016 bytes put INST at byte 48054. The FORM size
             // becomes 48050, so the form ends at 48058, four bytes into the 8-byte INST header,
             // where the file ends at 48062.
             auto a = aiff(comm(1, 24000, 16, 48000.0) + ssnd(sine16BigEndian()));
             a.replace(4, 4, be(a.size() - 8 + 4, 4)); // the header's end falls inside the next chunk's header
             return a + "INST" + be(0xf9000004u, 4);
         }(),
         "straddle.aiff", 1, "chunk at byte 48054 announces 4177526788 bytes, past the end of the file (48062 bytes)"},
        {"a second fmt chunk that starts before the end the RIFF header gives, declaring 906 MHz",
         [] {
             // The RIFF size is one more than the truth, so the declared end falls one byte into
             // the second fmt chunk.
             auto w = goodWav("");
             w.replace(4, 4, le(w.size() - 8 + 1, 4));
             return w + fmt(1, 1, 906017664, 16);
         }(),
         "second.wav", 1, "the file has two fmt chunks"},
        {"iXML ending in a hexadecimal character reference (JUCE's parser read past the end of the text)",
         goodWav(chunk("iXML", "<BWFXML><NOTE>&#x")), "entity.wav", 0,
         "the 'iXML' chunk is dropped: its text is not well-formed XML"},
        {"an empty chunk of an unknown kind before the audio (JUCE's reader stopped there and saw no audio)",
         wav(fmt(1, 1, 48000, 16) + chunk("\x01\0\0\0", "") + chunk("data", sine16())), "empty.wav", 0, ""},
        {"a second data chunk whose header the end of the file cuts short",
         [] {
             // Five bytes of an 8-byte chunk header: the id and the first byte of the size. The
             // RIFF size is then rewritten to cover them, so that they lie inside the declared
             // form.
             auto w = goodWav("") + "data\x80";
             w.replace(4, 4, le(w.size() - 8, 4));
             return w;
         }(),
         "cut.wav", 1,
         "the file has two data chunks"},
        {"a LIST/INFO ISRC (which JUCE keeps under the key of an axml ISRC)",
         goodWav(chunk("LIST", "INFO" + chunk("ISRC", "GBAYE0000001") + chunk("INAM", "odd"))), "isrc.wav", 0, "", {"axml", "smpl"}, {"ISRC", "GBAYE0000001"}},
        {"a LIST/INFO value of odd length, an unknown entry, and a field after them",
         goodWav(chunk("LIST", "INFO" + chunk("INAM", "odd") + chunk("IXYZ", "unknown") + chunk("IART", "Halcyra"))),
         "info.wav", 0, "", {}, {"IART", "Halcyra"}},
        {"two iXML chunks", goodWav(chunk("iXML", "<BWFXML><A>1</A></BWFXML>") + chunk("iXML", "<BWFXML><A>2</A></BWFXML>")),
         "twice.wav", 0, "the 'iXML' chunk is dropped: a second one follows it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto ext = juce::File(c.name).getFileExtension();
        const auto out = juce::String("out") + ext;
        // Cases with the same extension share one output name. Without this, a refused file would
        // seem to have written the output an earlier case left behind.
        dir.getChildFile(out).deleteFile();
        const auto run = render(c.content, c.name, out.toRawUTF8());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        auto says = juce::String(c.says).replace("\"IN\"", "\"" + dir.getChildFile(c.name).getFullPathName() + "\"");
        EXPECT_TRUE(run.err.find(says.toStdString()) != std::string::npos) << run.err;
        const auto output = dir.getChildFile(out);
        if (c.exitCode != 0)
        {
            EXPECT_FALSE(output.exists());
            // Exactly one line break, so a second message would fail the case even if the expected
            // text is present.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            continue;
        }
        // Loading needs the file, so a missing output ends the whole test here, not just this
        // case.
        ASSERT_TRUE(output.existsAsFile());
        const auto loaded = tool_process::load(output);
        EXPECT_GT(loaded.audio.getMagnitude(0, loaded.audio.getNumSamples()), 0.1f) << "the audio came through";
        // countChunks() reads RIFF with little-endian sizes, so the check is for WAV only. It
        // catches an output that carries iXML twice.
        if (ext == ".wav")
            EXPECT_LE(countChunks(output, "iXML"), 1);
        if (c.keeps.first != nullptr)
        {
            // Read back through JUCE, so the field must be stored where its reader finds it. A
            // missing key yields an empty string and fails the comparison.
            std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(output));
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->metadataValues[c.keeps.first], c.keeps.second);
        }
        for (const char* id : c.absentChunks)
            EXPECT_EQ(countChunks(output, id), 0) << id;
    }
}

namespace
{
// ffmpeg's reading of a file, as 32-bit integers interleaved.
std::vector<int32_t> ffmpegSamples(const juce::File& file)
{
    // The raw samples go next to the input under its full name plus a suffix, such as
    // twenty.wav.s32, so twenty.wav and twenty.aiff do not share a file.
    const auto raw = file.getSiblingFile(file.getFileName() + ".s32");
    const auto command = "ffmpeg -v error -y -i '" + file.getFullPathName() + "' -f s32le -acodec pcm_s32le '" +
                         raw.getFullPathName() + "'";
    // A failed or absent ffmpeg gives an empty vector, which the caller's check on the sample
    // count turns into a test failure.
    if (std::system(command.toRawUTF8()) != 0)
        return {};
    juce::MemoryBlock data;
    raw.loadFileAsData(data);
    std::vector<int32_t> samples(data.getSize() / 4);
    // The raw file is little-endian and is copied as it is, so the host must be little-endian too.
    std::memcpy(samples.data(), data.getData(), samples.size() * 4);
    return samples;
}

// A 997 Hz tone at -6 dBFS (and -10.5 dBFS in the right channel) in samples of bits, stored left-justified
// in words of whole bytes as WAV and AIFF do.
Bytes toneSamples(int bits, bool bigEndian)
{
    const int bytesPerSample = (bits + 7) / 8;
    Bytes b;
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
        {
            // Different levels and opposite signs, so that swapped or merged channels cannot
            // match.
            const double level = c == 0 ? 0.5 : -0.3;
            const auto v = std::lround(level * std::sin(2.0 * M_PI * 997.0 * i / 48000.0) * (std::ldexp(1.0, bits - 1) - 1.0));
            // Moves the sample to the top of its word: 12 bits in 2 bytes and 20 bits in 3 both
            // shift by 4. A 12-bit -614 becomes 0xD9A0 in its two low bytes. The cast to unsigned
            // comes first so that negative values shift as plain bit patterns.
            const auto word = static_cast<uint64_t>(v) << (8 * bytesPerSample - bits);
            b += bigEndian ? be(word, bytesPerSample) : le(word, bytesPerSample);
        }
    return b;
}
} // namespace

// 20-bit and 12-bit PCM (written by some recorders) come through as the audio they are: a pass-through
// render gives ffmpeg's reading of the same file, sample for sample, where it used to give silence.
TEST_F(RenderDamagedInput, TwentyAndTwelveBitPcmRenderAsFfmpegReadsThem)
{
    struct Case
    {
        const char* name;
        Bytes content;
    };
    const Case cases[] = {
        {"twenty.wav", wav(fmt(1, 2, 48000, 20) + chunk("data", toneSamples(20, false)))},
        {"twelve.wav", wav(fmt(1, 2, 48000, 12) + chunk("data", toneSamples(12, false)))},
        {"twenty.aiff", aiff(comm(2, 4800, 20, 48000.0) + ssnd(toneSamples(20, true)))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A separate name keeps the input intact, since ffmpeg reads it after the render.
        const auto out = juce::String("out-") + c.name;
        const auto run = render(c.content, c.name, out.toRawUTF8());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto expected = ffmpegSamples(dir.getChildFile(c.name));
        ASSERT_EQ(expected.size(), 2u * 4800u) << "ffmpeg reads the file";
        const auto rendered = tool_process::load(dir.getChildFile(out));
        ASSERT_EQ(rendered.audio.getNumSamples(), 4800);
        ASSERT_EQ(rendered.audio.getNumChannels(), 2);
        int mismatches = 0;
        for (int i = 0; i < 4800; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                // ffmpeg's integers span the full 32-bit range, so dividing by 2^31 brings them to
                // the float scale: 0x40000000 becomes 0.5.
                const double want = expected[static_cast<size_t>(2 * i + ch)] / 2147483648.0;
                // The tolerance is well below one 20-bit step (2^-19, about 1.9e-6), so an error
                // of a single step counts. Mismatches are totalled to give one failure instead of
                // up to 9600.
                mismatches += std::abs(rendered.audio.getSample(ch, i) - want) > 1e-7 ? 1 : 0;
            }
        EXPECT_EQ(mismatches, 0);
        // Agreement alone would also hold if both readings were silent, so the left channel's peak
        // is checked against the level the tone was made with.
        EXPECT_NEAR(rendered.audio.getMagnitude(0, 0, 4800), 0.5f, 0.001f);
    }
}
