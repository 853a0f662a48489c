/*
 * Walks a WAV, RF64, AIFF, AIFF-C or FLAC file block by block, ahead of the JUCE readers, to
 * settle whether they can read it. inspect() picks the walk by the file's first bytes. The walk
 * fills one Inspection: an error that refuses the file, warnings about metadata that is dropped,
 * and overlays, which are replacement bytes at file offsets. openForReaders() then needs the
 * Inspection made from the same file, and lays its overlays over the stream while the file on disk
 * stays as it is. The walks have to step from chunk to chunk as JUCE does, or the two would see
 * different chunks.
 */
#include "InputCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace input_check
{
namespace
{
// Both ends are allowed. The message in checkFormat() spells these rates out as text, so a change
// here needs one there too.
constexpr double minSampleRate = 1000.0, maxSampleRate = 768000.0;
constexpr int maxChannels = 64;

// Each byte goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise spread its sign over the higher bits. The bytes 44 AC 00 00 (hex) give 0xAC44, or
// 44100.
uint32_t le32(const char* p)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}
uint16_t le16(const char* p)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
// The low half comes first, and the high half is widened before the shift, as shifting a 32-bit
// value by 32 is undefined.
uint64_t le64(const char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
uint32_t be32(const char* p)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
}
uint16_t be16(const char* p)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}
// Three bytes, the width of the length in a FLAC metadata block header.
uint32_t be24(const char* p)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2]));
}

// Compares exactly four bytes, zeros included and case kept, so both sides must have four to read.
// Short names are padded with spaces, as in "fmt " and "cue ".
bool is(const char* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// A chunk id for messages: its four characters in quotes when printable, else in hex.
std::string idText(const char* id)
{
    // Ids come straight from the file and may hold control or non-ASCII bytes, which would spoil a
    // message. The range is space to '~'; one byte outside it turns the whole id to hex.
    bool printable = true;
    for (int i = 0; i < 4; ++i)
        printable = printable && id[i] >= 0x20 && id[i] < 0x7f;
    if (printable)
        return "'" + std::string(id, 4) + "'";
    char hex[16];
    // Big-endian, so that the digits stand in file order: the bytes 00 01 02 03 print as
    // 0x00010203.
    std::snprintf(hex, sizeof(hex), "0x%08X", be32(id));
    return hex;
}

std::string bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Bounds-checked reads at absolute offsets. A file that did not open has size -1, which makes ok()
// false and refuses every read, as no range fits in it.
class Reader
{
public:
    explicit Reader(const juce::File& file) : in(file), size(in.openedOk() ? in.getTotalLength() : -1) {}

    bool ok() const { return size >= 0; }
    int64_t fileSize() const { return size; }

    // Exactly n bytes at offset, or false.
    bool read(int64_t offset, char* dest, int64_t n)
    {
        // The bounds are tested before the stream is touched, so a read refused for its range
        // leaves dest as it was. readHeader() and hide() rely on that for their preset values.
        if (offset < 0 || n < 0 || offset + n > size || !in.setPosition(offset))
            return false;
        // The count narrows to int here, so callers keep n small: headers are a few bytes, WAV and
        // AIFF metadata is capped by maxMetadataBytes, and a FLAC block length has 24 bits.
        return in.read(dest, static_cast<int>(n)) == n;
    }
    bool read(int64_t offset, std::vector<char>& dest, int64_t n)
    {
        // The buffer is allocated before the range is checked, so a length taken from a file must
        // be limited by the caller first. A negative n gives an empty buffer, and the read then
        // returns false.
        dest.assign(static_cast<size_t>(std::max<int64_t>(0, n)), 0);
        return read(offset, dest.data(), n);
    }

private:
    // Must stay declared before size: members are initialised in the order of declaration, and the
    // constructor takes size from this stream.
    juce::FileInputStream in;
    int64_t size;
};

// The id a chunk is hidden under. JUCE's WAV reader skips a JUNK chunk, but stops walking at an unknown chunk
// of no bytes, so that everything after it, the audio included, would be lost; an empty LIST it passes.
std::vector<char> neutralId(bool empty)
{
    return empty ? std::vector<char>{'L', 'I', 'S', 'T'} : std::vector<char>{'J', 'U', 'N', 'K'};
}

// One walk over one file, with a method for each container. It has two ways to object: fail()
// refuses the file, while hide() drops one metadata chunk and lets the walk go on. It holds
// references, so the reader and the result must outlive it.
struct Checker
{
    Reader& file;
    Inspection& result;
    std::vector<std::pair<std::string, int64_t>> singletons; // metadata chunks met, by id and offset

    // Gives the chunk another id by an overlay on its first four bytes. Its size field is left
    // alone, so the readers step over it to the same next chunk. The offset is that of the chunk's
    // header, not of its body.
    void hide(int64_t chunkOffset, const char* id, const std::string& why)
    {
        for (const auto& o : result.overlays)
            if (o.offset == chunkOffset)
                return; // hidden already
        // Preset to a value other than zero: if the size field is cut off by the end of the file,
        // the read leaves it so and the chunk counts as not empty, which picks JUNK.
        char size[4] = {1};
        file.read(chunkOffset + 4, size, 4);
        result.overlays.push_back({chunkOffset, neutralId(std::memcmp(size, "\0\0\0\0", 4) == 0)});
        result.warnings.push_back("the " + idText(id) + " chunk is dropped: " + why);
    }

    // A chunk header as the readers read it: at the end of the file, a field they cannot read whole is 0.
    void readHeader(int64_t pos, char* h)
    {
        // Zeroed first, as a part that cannot be read stays as it is. With 6 bytes left in the
        // file, the id is read and the size stays 0; with 3 left, both are 0.
        std::memset(h, 0, 8);
        if (!file.read(pos, h, 4))
            return;
        file.read(pos + 4, h + 4, 4);
    }

    // Keeps the first reason given. The walks call it as "return fail(...)", because it does not
    // stop them itself.
    void fail(const std::string& why)
    {
        if (result.error.empty())
            result.error = why;
    }

    // XML that JUCE's reader parses and the metadata copy carries: UTF-8, and well-formed.
    std::string xmlProblem(const std::vector<char>& body)
    {
        // Trailing zero bytes are padding, not text, and are left out of both checks. A body of
        // nothing but zeros, or of no bytes, counts as having no problem.
        auto n = body.size();
        while (n > 0 && body[n - 1] == 0)
            --n;
        if (n == 0)
            return {};
        // Checked before the parse, since the bytes are turned into a juce::String as UTF-8 there.
        if (!juce::CharPointer_UTF8::isValidString(body.data(), static_cast<int>(n)))
            return "its text is not valid UTF-8";
        if (juce::XmlDocument::parse(juce::String::fromUTF8(body.data(), static_cast<int>(n))) == nullptr)
            return "its text is not well-formed XML";
        return {};
    }

    // A sample format both readers take: the bits, the container they are stored in, the frame.
    bool checkFormat(const char* what, int channels, double rate, int bits, bool isFloat, bool anyBits = false)
    {
        // Comes first because callers multiply by the channel count once this has passed: 1 to 64
        // channels keep the frame size small and above zero.
        if (channels < 1 || channels > maxChannels)
        {
            fail(std::string(what) + " declares " + std::to_string(channels) + " channels (this tool reads 1 to " +
                 std::to_string(maxChannels) + ")");
            return false;
        }
        // Written as a negated range so that a NaN would be refused as well. The -1 that aiff()
        // passes for a negative rate ends here too, as does an infinite one.
        if (!(rate >= minSampleRate && rate <= maxSampleRate))
        {
            char text[160];
            std::snprintf(text, sizeof(text), "%s declares a sample rate of %.6g Hz (this tool reads 1 kHz to 768 kHz)",
                          what, rate);
            fail(text);
            return false;
        }
        // Three cases: anyBits (FLAC) takes any depth, float must be 32-bit, and PCM must be one
        // of the six depths listed. A 64-bit float WAV is therefore refused.
        const bool readable = anyBits || isFloat ? anyBits || bits == 32 : (bits == 8 || bits == 12 || bits == 16 || bits == 20 || bits == 24 || bits == 32);
        if (!readable)
        {
            fail(std::string(what) + " declares " + std::to_string(bits) + "-bit " + (isFloat ? "float" : "PCM") +
                 " samples (this tool reads 8, 12, 16, 20, 24 and 32-bit PCM and 32-bit float)");
            return false;
        }
        // The depth as the file declares it, before any rounding up to a container: a 20-bit file
        // is recorded as 20, though the readers are told 24.
        result.declaredBits = bits;
        return true;
    }

    // 12 and 20-bit samples are stored left-justified in 16 and 24-bit words: the readers are told the words.
    void announceContainer(int64_t offset, int bits, bool bigEndian)
    {
        if (bits % 8 == 0)
            return;
        // Rounds up to whole bytes: 12 gives (12 + 7) / 8 * 8 = 16, and 20 gives 24. The field is
        // two bytes wide, so the overlay writes both, the zero first or last by byte order.
        const int container = (bits + 7) / 8 * 8;
        result.overlays.push_back({offset, bigEndian ? std::vector<char>{0, static_cast<char>(container)}
                                                     : std::vector<char>{static_cast<char>(container), 0}});
    }

    // Failures that make the audio unreadable return at once, and damaged metadata is hidden and
    // passed. Chunks of unknown kinds are stepped over if they have a body and fit in the file.
    void wav(bool rf64)
    {
        const int64_t size = file.fileSize();
        char header[12];
        // Needs no check: inspect() has matched "WAVE" at bytes 8 to 11, so the twelve bytes are
        // there.
        file.read(0, header, 12);
        // The RIFF size counts from byte 8, so a size of 36 ends the walk at byte 44. A header
        // that claims more than the file holds is cut to the file's size. RF64 gets its end from
        // the ds64 chunk below.
        int64_t end = rf64 ? size : std::min<int64_t>(size, 8 + static_cast<int64_t>(le32(header + 4)));
        int64_t pos = 12;
        uint64_t ds64Data = 0;
        if (rf64)
        {
            char ds64[36];
            // 36 bytes are the chunk's 8-byte header and the 28 bytes it must have at least. The
            // 64-bit RIFF size is read at offset 8 of this buffer and the data size at 16.
            if (!file.read(12, ds64, 36) || !is(ds64, "ds64") || le32(ds64 + 4) < 28)
                return fail("the RF64 file has no ds64 chunk where it must be (its first)");
            end = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(size), 8 + le64(ds64 + 8)));
            ds64Data = le64(ds64 + 16);
            // Past the RIFF header, the chunk's own header, its body and a pad byte if the body is
            // odd: with 28 bytes the walk starts at byte 48.
            pos = 12 + 8 + le32(ds64 + 4) + (le32(ds64 + 4) & 1);
        }
        bool haveFormat = false, haveData = false;
        int frameBytes = 0;
        // As JUCE's reader walks: while a chunk starts before the end the header gives, even one whose own
        // header runs past it.
        while (pos < end && result.ok())
        {
            char h[8];
            readHeader(pos, h);
            const int64_t body = pos + 8;
            if (body > size)
            {
                // A header cut short by the end of the file: the reader takes its size as 0.
                if (is(h, "data") || is(h, "fmt "))
                    return fail(is(h, "data") && haveData ? "the file has two data chunks"
                                                          : "the " + idText(h) + " chunk's header is cut short by the end of the file");
                // An id that is whole and not zero is hidden, so that the readers do not take it
                // for a real chunk of size 0. Fewer than four bytes, or four zeros, are left as
                // they are.
                if (pos + 4 <= size && std::memcmp(h, "\0\0\0\0", 4) != 0)
                    hide(pos, h, "its header is cut short by the end of the file");
                break;
            }
            uint64_t declared = le32(h + 4);
            // The size in an RF64 data chunk's own header gives way to the 64-bit one from ds64.
            // When ds64 gives 0, the chunk's own size stands.
            if (rf64 && is(h, "data") && ds64Data > 0)
                declared = ds64Data;
            // A body that ends exactly with the file is fine. Any chunk that runs past the end
            // refuses the file, metadata included, because no next chunk could be found from its
            // size.
            if (static_cast<uint64_t>(body) + declared > static_cast<uint64_t>(size))
            {
                if (is(h, "data"))
                    return fail("the data chunk announces " + bytes(declared) + " of audio, but the file holds " +
                                bytes(static_cast<uint64_t>(size - body)) + " after its header (cut short, or a damaged header)");
                return fail("the " + idText(h) + " chunk at byte " + std::to_string(pos) + " announces " + bytes(declared) +
                            ", past the end of the file (" + bytes(static_cast<uint64_t>(size)) + ")");
            }
            const auto length = static_cast<int64_t>(declared);
            if (is(h, "fmt "))
            {
                if (haveFormat)
                    return fail("the file has two fmt chunks");
                haveFormat = true;
                // Zeroed, because a fmt chunk may be as short as 16 bytes and at most 40 are read;
                // a longer one is cut here but still stepped over whole.
                char f[40] = {};
                if (length < 16 || !file.read(body, f, std::min<int64_t>(length, 40)))
                    return fail("the fmt chunk is " + bytes(static_cast<uint64_t>(length)) + " long (at least 16 needed)");
                const int tag = le16(f);
                const int channels = le16(f + 2);
                const double rate = le32(f + 4);
                const int blockAlign = le16(f + 12);
                const int bits = le16(f + 14);
                bool isFloat = tag == 3;
                // The extensible form keeps the real format in a 16-byte sub-format at byte 24 of
                // the chunk: a four-byte code, 1 for PCM or 3 for float, then twelve bytes that
                // must match a known tail.
                if (tag == 0xfffe)
                {
                    static const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                           0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
                    static const unsigned char ambisonicTail[12] = {0x21, 0x07, 0xd3, 0x11, 0x86, 0x44,
                                                                    0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00};
                    // A chunk under 40 bytes does not hold the whole sub-format, so its code is
                    // taken as 0, which is refused. The ambisonic tail is accepted with PCM but
                    // not with float.
                    const uint32_t sub = length >= 40 ? le32(f + 24) : 0;
                    const bool known = length >= 40 && (sub == 1 || sub == 3) &&
                                       (std::memcmp(f + 28, tail, 12) == 0 ||
                                        (sub == 1 && std::memcmp(f + 28, ambisonicTail, 12) == 0));
                    if (!known)
                        return fail("the fmt chunk's WAVE_FORMAT_EXTENSIBLE sub-format is neither PCM nor float");
                    isFloat = sub == 3;
                }
                else if (tag != 1 && tag != 3)
                {
                    char text[120];
                    std::snprintf(text, sizeof(text), "the audio is in WAV format 0x%04X (this tool reads PCM and float)", tag);
                    return fail(text);
                }
                if (!checkFormat("the fmt chunk", channels, rate, bits, isFloat))
                    return;
                // Bytes in one frame, each sample in whole bytes: 2 channels of 24 bits give 2 * 3
                // = 6, and 2 channels of 20 bits give 6 as well. A block align that differs would
                // shift the samples against the channels.
                frameBytes = channels * ((bits + 7) / 8);
                if (blockAlign != frameBytes)
                    return fail("the fmt chunk's block align of " + bytes(static_cast<uint64_t>(blockAlign)) +
                                " does not fit " + std::to_string(channels) + " channels of " + std::to_string(bits) +
                                "-bit samples (" + bytes(static_cast<uint64_t>(frameBytes)) + ")");
                // The bits per sample are the two bytes at offset 14 of the fmt body,
                // little-endian in WAV.
                announceContainer(body + 14, bits, false);
            }
            else if (is(h, "data"))
            {
                // The order matters as well as the presence: a fmt chunk after the audio refuses
                // the file, even if it is sound.
                if (!haveFormat)
                    return fail("the data chunk comes before the fmt chunk");
                if (haveData)
                    return fail("the file has two data chunks");
                haveData = true;
            }
            else if (length == 0 && !is(h, "bext") && !is(h, "smpl") && !is(h, "inst") && !is(h, "INST") &&
                     !is(h, "cue ") && !is(h, "LIST") && !is(h, "acid") && !is(h, "axml") && !is(h, "iXML") &&
                     !is(h, "Trkn"))
            {
                // An empty chunk of a kind the reader does not know ends its walk: it would miss the audio.
                result.overlays.push_back({pos, neutralId(true)});
            }
            else if (is(h, "bext") || is(h, "smpl") || is(h, "inst") || is(h, "INST") || is(h, "cue ") ||
                     is(h, "LIST") || is(h, "acid") || is(h, "axml") || is(h, "iXML") || is(h, "chna") ||
                     is(h, "Trkn"))
            {
                // A file holds one of each (LIST excepted): the reader keeps the last one's fields, so the
                // last one is what is carried.
                if (!is(h, "LIST"))
                {
                    // An offset of -1 marks a chunk that a later one has already replaced. With
                    // three bext chunks, the second hides the first and the third hides the
                    // second, each with one warning.
                    for (auto& [id, at] : singletons)
                        if (std::memcmp(id.data(), h, 4) == 0 && at >= 0)
                        {
                            hide(at, h, "a second one follows it");
                            at = -1;
                        }
                    singletons.push_back({std::string(h, 4), pos});
                }
                wavMetadata(pos, h, body, length);
            }
            // Chunks start at even offsets, so an odd body has a pad byte that its size leaves
            // out: a body of 5 bytes at 20 puts the next chunk at 26.
            pos = body + length + (length & 1);
        }
        if (!result.ok())
            return;
        if (!haveFormat)
            return fail("the file has no fmt chunk");
        if (!haveData)
            return fail("the file has no data chunk: there is no audio in it");
    }

    // Checks that the counts and sizes inside a metadata chunk fit its body, since a reader that
    // trusted them would run past its end. Each problem hides the whole chunk and leaves the file
    // readable. The length limit is tested before the body is loaded.
    void wavMetadata(int64_t pos, const char* id, int64_t body, int64_t length)
    {
        if (length > maxMetadataBytes)
            return hide(pos, id, bytes(static_cast<uint64_t>(length)) + ", more than the 64 MB of metadata this tool reads");
        std::vector<char> b;
        if (!file.read(body, b, length))
            return hide(pos, id, "it cannot be read");
        const auto n = static_cast<uint64_t>(length);
        // For a chunk with a fixed header and a declared number of equal records. The product is
        // formed in 64 bits, where a 32-bit count cannot overflow it. 100 cue points need 4 + 100
        // * 24 = 2404 bytes; surplus bytes are accepted. hide() returns nothing, so the comma
        // supplies the false.
        auto counted = [&](const char* what, uint64_t count, uint64_t headerBytes, uint64_t each)
        {
            if (headerBytes + count * each > n)
                return hide(pos, id, "it declares " + std::to_string(count) + " " + what + " in " + bytes(n)), false;
            if (count > maxMarkers)
                return hide(pos, id, "it holds " + std::to_string(count) + " " + what + ", more than the " +
                                         std::to_string(maxMarkers) + " this tool carries"), false;
            return true;
        };
        if (is(id, "cue "))
        {
            if (n < 4)
                return hide(pos, id, "it is " + bytes(n) + " long");
            counted("points", le32(b.data()), 4, 24);
        }
        else if (is(id, "smpl"))
        {
            // The loop count is at byte 28, inside the 36-byte fixed part, so this test must come
            // before it is read. The loops follow at byte 36.
            if (n < 36)
                return hide(pos, id, "it is " + bytes(n) + " long (36 needed)");
            counted("loops", le32(b.data() + 28), 36, 24);
        }
        else if (is(id, "inst") || is(id, "INST"))
        {
            if (n < 7)
                hide(pos, id, "it is " + bytes(n) + " long (7 needed)");
        }
        else if (is(id, "chna"))
        {
            if (n < 4)
                return hide(pos, id, "it is " + bytes(n) + " long");
            // The count of track UIDs is the second 16-bit field, at byte 2, and the 40-byte
            // records begin at byte 4.
            counted("track UIDs", le16(b.data() + 2), 4, 40);
        }
        else if (is(id, "iXML") || is(id, "axml"))
        {
            if (auto problem = xmlProblem(b); !problem.empty())
                hide(pos, id, problem);
        }
        else if (is(id, "LIST"))
        {
            if (n < 4)
                return hide(pos, id, "it is " + bytes(n) + " long");
            const bool info = is(b.data(), "INFO") || is(b.data(), "info");
            const bool adtl = is(b.data(), "adtl");
            // The entries start after the four-byte list type. Lists of any type are walked, but
            // the rules on labels, text entries and empty fields apply to adtl or INFO alone.
            uint64_t at = 4, entries = 0;
            // Fewer than 8 bytes left cannot hold an entry header and are ignored.
            while (at + 8 <= n)
            {
                const uint64_t sub = le32(b.data() + at + 4);
                if (at + 8 + sub > n)
                    return hide(pos, id, "its " + idText(b.data() + at) + " entry of " + bytes(sub) + " runs past its end");
                if (adtl && (is(b.data() + at, "labl") || is(b.data() + at, "note")) && sub < 4)
                    return hide(pos, id, "a label of " + bytes(sub) + " has no cue point id");
                if (adtl && is(b.data() + at, "ltxt") && sub < 20)
                    return hide(pos, id, "a text entry of " + bytes(sub) + " is shorter than its 20-byte header");
                if (info && sub == 0)
                    return hide(pos, id, "an INFO entry is empty");
                if (++entries > maxMarkers * 4)
                    return hide(pos, id, "it holds more entries than this tool carries");
                // Entries are padded to even sizes: one of 5 bytes at 4 puts the next at 4 + 8 + 5
                // + 1 = 18. If the last pad byte is absent, at ends one past n and the loop stops.
                at += 8 + sub + (sub & 1);
            }
        }
    }

    // The big-endian counterpart of wav(). COMM and SSND may come in either order here, so the
    // frames announced are compared with the bytes present after the walk.
    void aiff(bool aifc)
    {
        const int64_t size = file.fileSize();
        char header[12];
        file.read(0, header, 12);
        const int64_t end = std::min<int64_t>(size, 8 + static_cast<int64_t>(be32(header + 4)));
        int64_t pos = 12;
        bool haveCommon = false, haveSound = false;
        uint64_t frames = 0, frameBytes = 0, soundBytes = 0;
        while (pos < end && result.ok())
        {
            char h[8];
            readHeader(pos, h);
            const int64_t body = pos + 8;
            if (body > size)
            {
                if (is(h, "SSND") || is(h, "COMM"))
                    return fail(is(h, "SSND") && haveSound ? "the file has two SSND chunks"
                                                           : "the " + idText(h) + " chunk's header is cut short by the end of the file");
                break; // the reader stops there
            }
            // The size is 32 bits and is added in 64, so the sum cannot wrap round.
            const uint64_t declared = be32(h + 4);
            if (static_cast<uint64_t>(body) + declared > static_cast<uint64_t>(size))
            {
                if (is(h, "SSND"))
                    return fail("the SSND chunk announces " + bytes(declared) + " of audio, but the file holds " +
                                bytes(static_cast<uint64_t>(size - body)) + " after its header (cut short, or a damaged header)");
                return fail("the " + idText(h) + " chunk at byte " + std::to_string(pos) + " announces " + bytes(declared) +
                            ", past the end of the file (" + bytes(static_cast<uint64_t>(size)) + ")");
            }
            const auto length = static_cast<int64_t>(declared);
            if (is(h, "COMM"))
            {
                if (haveCommon)
                    return fail("the file has two COMM chunks");
                haveCommon = true;
                // 18 bytes are the fields common to AIFF and AIFF-C; the next four hold the
                // compression type, which is looked at just when the chunk is long enough to have
                // it.
                char c[22] = {};
                if (length < 18 || !file.read(body, c, std::min<int64_t>(length, 22)))
                    return fail("the COMM chunk is " + bytes(static_cast<uint64_t>(length)) + " long (at least 18 needed)");
                const int channels = be16(c);
                frames = be32(c + 2);
                const int bits = be16(c + 6);
                // An 80-bit extended float: sign, 15-bit exponent, 64-bit mantissa with its integer bit.
                const int exponent = be16(c + 8) & 0x7fff;
                const uint64_t mantissa = static_cast<uint64_t>(be32(c + 10)) << 32 | be32(c + 14);
                // The mantissa is an integer here, so 63 comes off the exponent besides its bias
                // of 16383. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48:
                // 16398 - 16383 - 63 = -48, which gives 44100 again. A set sign bit gives -1,
                // which checkFormat() refuses.
                const double rate = (be16(c + 8) & 0x8000) != 0 ? -1.0
                                                                : std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
                bool isFloat = false;
                if (aifc && length >= 22)
                {
                    if (is(c + 18, "fl32") || is(c + 18, "FL32"))
                        isFloat = true;
                    else if (!is(c + 18, "NONE") && !is(c + 18, "twos") && !is(c + 18, "sowt"))
                        return fail("the audio is compressed as " + idText(c + 18) +
                                    " (this tool reads uncompressed AIFF-C: NONE, twos, sowt, fl32)");
                }
                if (!checkFormat("the COMM chunk", channels, rate, bits, isFloat))
                    return;
                // The largest value of a signed 32-bit integer. It also keeps the product of
                // frames and frame size far inside 64 bits.
                if (frames > 0x7fffffffu)
                    return fail("the COMM chunk announces " + std::to_string(frames) + " frames (at most 2147483647)");
                frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>((bits + 7) / 8);
                // The field in COMM is big-endian whatever the samples are, so this holds for sowt
                // audio too.
                announceContainer(body + 6, bits, true);
            }
            else if (is(h, "SSND"))
            {
                if (haveSound)
                    return fail("the file has two SSND chunks");
                haveSound = true;
                char s[8];
                if (length < 8 || !file.read(body, s, 8))
                    return fail("the SSND chunk is " + bytes(static_cast<uint64_t>(length)) + " long (at least 8 needed)");
                const uint64_t offset = be32(s);
                // The length is known to be 8 or more by now, so the subtraction cannot wrap. The
                // first 8 bytes are the offset and block size fields; the offset then skips bytes
                // ahead of the first sample.
                if (offset > declared - 8)
                    return fail("the SSND chunk's offset of " + bytes(offset) + " is past its end");
                soundBytes = declared - 8 - offset;
            }
            else if (is(h, "MARK") || is(h, "COMT") || is(h, "INST") || is(h, "NAME") || is(h, "AUTH") ||
                     is(h, "(c) ") || is(h, "ANNO") || is(h, "APPL"))
            {
                aiffMetadata(pos, h, body, length);
            }
            pos = body + length + ((body + length) & 1); // JUCE aligns to an even address, not an even size
        }
        if (!result.ok())
            return;
        if (!haveCommon)
            return fail("the file has no COMM chunk");
        if (!haveSound)
            return fail("the file has no SSND chunk: there is no audio in it");
        // 1000 frames of 16-bit stereo need 4000 bytes. More than that in the chunk is accepted,
        // less refuses the file.
        if (frames * frameBytes > soundBytes)
            return fail("the COMM chunk announces " + std::to_string(frames) + " frames (" + bytes(frames * frameBytes) +
                        "), but the SSND chunk holds " + bytes(soundBytes) + " (cut short, or a damaged header)");
    }

    // INST needs a fixed length, and MARK and COMT are walked entry by entry because their texts
    // vary in length. The other kinds that come here are checked for size and for being readable,
    // no further.
    void aiffMetadata(int64_t pos, const char* id, int64_t body, int64_t length)
    {
        if (length > maxMetadataBytes)
            return hide(pos, id, bytes(static_cast<uint64_t>(length)) + ", more than the 64 MB of metadata this tool reads");
        std::vector<char> b;
        if (!file.read(body, b, length))
            return hide(pos, id, "it cannot be read");
        const auto n = static_cast<uint64_t>(length);
        if (is(id, "INST"))
        {
            if (n < 20)
                hide(pos, id, "it is " + bytes(n) + " long (20 needed)");
            return;
        }
        const bool markers = is(id, "MARK"), comments = is(id, "COMT");
        if (!markers && !comments)
            return;
        if (n < 2)
            return hide(pos, id, "it is " + bytes(n) + " long");
        const uint64_t count = be16(b.data());
        if (count > maxMarkers)
            return hide(pos, id, "it holds " + std::to_string(count) + (markers ? " markers" : " comments") +
                                     ", more than the " + std::to_string(maxMarkers) + " this tool carries");
        uint64_t at = 2;
        for (uint64_t i = 0; i < count; ++i)
        {
            // Stays 0 when the entry's fixed part does not fit in what is left, which the test
            // below takes as a failure.
            uint64_t entry = 0;
            if (markers && at + 7 <= n)
            {
                // A marker is a 2-byte id, a 4-byte position and a name with a length byte in
                // front. The length byte counts towards the padding: a name of 4 gives text = 5
                // and entry = 6 + 5 + 1 = 12, and a name of 5 gives 12 too.
                const uint64_t text = 1 + static_cast<uint8_t>(b[at + 6]);
                entry = 6 + text + (text & 1);
            }
            else if (comments && at + 8 <= n)
            {
                // A comment has 8 fixed bytes, the last two being the text length, and its text is
                // padded to an even size.
                const uint64_t text = be16(b.data() + at + 6);
                entry = 8 + text + (text & 1);
            }
            if (entry == 0 || at + entry > n + 1) // the last pad byte may be missing
                return hide(pos, id, "it declares " + std::to_string(count) + (markers ? " markers" : " comments") +
                                         " in " + bytes(n));
            at += entry;
        }
    }

    // Follows the metadata blocks from just after the 4-byte "fLaC" mark to the one flagged as
    // last; what remains of the file is audio frames. Damaged comment, cue sheet and picture
    // blocks get a warning but no overlay.
    void flac()
    {
        const int64_t size = file.fileSize();
        int64_t pos = 4;
        bool first = true;
        uint64_t totalSamples = 0, maxBlock = 0;
        for (bool last = false; !last && result.ok();)
        {
            char h[4];
            if (!file.read(pos, h, 4))
                return fail("the metadata blocks run past the end of the file");
            // The top bit of the first byte marks the last metadata block, the other seven give
            // its type, and the next three bytes give the length of the body without this header.
            last = (static_cast<uint8_t>(h[0]) & 0x80) != 0;
            const int type = static_cast<uint8_t>(h[0]) & 0x7f;
            const int64_t length = be24(h + 1);
            const int64_t body = pos + 4;
            if (body + length > size)
                return fail("metadata block " + std::to_string(type) + " at byte " + std::to_string(pos) + " announces " +
                            bytes(static_cast<uint64_t>(length)) + ", past the end of the file (" +
                            bytes(static_cast<uint64_t>(size)) + ")");
            if (first)
            {
                char s[34];
                if (type != 0 || length < 34 || !file.read(body, s, 34))
                    return fail("the file does not begin with a STREAMINFO block");
                const uint64_t minBlock = be16(s);
                maxBlock = be16(s + 2);
                // From the top: 20 bits of sample rate, 3 of channels less one, 5 of bit depth
                // less one, and the upper 4 of the 36-bit sample count. 0x0AC442F0 gives 44100 Hz,
                // 1 + 1 = 2 channels and 15 + 1 = 16 bits.
                const uint32_t packed = be32(s + 10);
                const double rate = packed >> 12;
                const int channels = static_cast<int>((packed >> 9) & 7) + 1;
                const int bits = static_cast<int>((packed >> 4) & 31) + 1;
                totalSamples = (static_cast<uint64_t>(packed & 15) << 32) | be32(s + 14);
                if (minBlock < 16 || maxBlock < minBlock)
                    return fail("STREAMINFO declares blocks of " + std::to_string(minBlock) + " to " +
                                std::to_string(maxBlock) + " samples (16 to 65535, the least first)");
                // FLAC holds 4 to 32 bits, and JUCE's reader takes any of them.
                if (!checkFormat("STREAMINFO", channels, rate, bits, false, true))
                    return;
            }
            else if (type == 4 || type == 5 || type == 6)
            {
                std::vector<char> block;
                if (file.read(body, block, length))
                    if (auto problem = flacBlockProblem(type, block); !problem.empty())
                        result.warnings.push_back(std::string(type == 4 ? "the Vorbis comment block" : type == 5 ? "the cue sheet block" : "a picture block") +
                                                  " is dropped: " + problem);
            }
            first = false;
            pos = body + length;
        }
        if (!result.ok())
            return;
        // A frame holds at most the largest block and takes at least 10 bytes (header, one constant
        // subframe, CRC): a count beyond that is a damaged header, and a reader would announce it as audio.
        const uint64_t frameBytes = static_cast<uint64_t>(size - pos);
        // With 1000 bytes of frames and blocks of up to 4096 samples, the bound is (100 + 1) *
        // 4096 = 413696; the added one covers the remainder of the division. A count of 0, which
        // FLAC uses for an unknown length, passes.
        const uint64_t most = (frameBytes / 10 + 1) * maxBlock;
        if (totalSamples > most)
            return fail("STREAMINFO announces " + std::to_string(totalSamples) + " samples, more than the file's " +
                        bytes(frameBytes) + " of audio frames can hold");
    }
};

// Serves the file with the overlays written over what is read. The overlays replace bytes and
// insert none, so length, position and seeking can go straight to the file stream.
class OverlaidStream : public juce::InputStream
{
public:
    OverlaidStream(std::unique_ptr<juce::FileInputStream> source, std::vector<Inspection::Overlay> overlays)
        : in(std::move(source)), patches(std::move(overlays))
    {
    }
    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool isExhausted() override { return in->isExhausted(); }
    juce::int64 getPosition() override { return in->getPosition(); }
    bool setPosition(juce::int64 p) override { return in->setPosition(p); }
    int read(void* dest, int numBytes) override
    {
        // Taken before the read, which moves the position on: the overlays are placed relative to
        // the first byte of this buffer.
        const auto start = in->getPosition();
        const int n = in->read(dest, numBytes);
        for (const auto& o : patches)
            for (size_t i = 0; i < o.bytes.size(); ++i)
            {
                // Tested byte by byte, because a read may begin or end inside an overlay. For four
                // bytes at offset 100 and a read from 102, at runs from -2 to 1, so just the last
                // two are written. Bytes beyond the n actually read are left alone.
                const auto at = o.offset + static_cast<juce::int64>(i) - start;
                if (at >= 0 && at < n)
                    static_cast<char*>(dest)[at] = o.bytes[i];
            }
        return n;
    }

private:
    std::unique_ptr<juce::FileInputStream> in;
    std::vector<Inspection::Overlay> patches;
};
} // namespace

// A file of another kind comes back with no error, warning or overlay: the result then says
// nothing about whether it can be read.
Inspection inspect(const juce::File& file)
{
    Inspection result;
    Reader reader(file);
    char magic[12] = {};
    // A file under 12 bytes is read as far as it goes, and the rest of magic stays zero, so it
    // cannot match "WAVE", "AIFF" or "AIFC".
    if (!reader.ok() || !reader.read(0, magic, std::min<int64_t>(12, reader.fileSize())))
        return result; // the opening reports it
    Checker check{reader, result};
    if ((is(magic, "RIFF") || is(magic, "RF64")) && is(magic + 8, "WAVE"))
        check.wav(is(magic, "RF64"));
    else if (is(magic, "FORM") && (is(magic + 8, "AIFF") || is(magic + 8, "AIFC")))
        check.aiff(is(magic + 8, "AIFC"));
    else if (is(magic, "fLaC"))
        check.flac();
    return result;
}

// Returns null when the file does not open. The overlays are copied into the stream, so the
// Inspection need not outlive it. It does not look at the error, so a caller has to do that.
std::unique_ptr<juce::InputStream> openForReaders(const juce::File& file, const Inspection& inspection)
{
    auto in = std::make_unique<juce::FileInputStream>(file);
    if (in->failedToOpen())
        return {};
    if (inspection.overlays.empty())
        return in;
    return std::make_unique<OverlaidStream>(std::move(in), inspection.overlays);
}

// Returns what is wrong with a block body, without its 4-byte header, or an empty string when
// nothing is. Types other than 4, 5 and 6 are not examined and also give an empty string. The
// 32-bit lengths are added in 64 bits so that they cannot wrap, and each field is checked to be
// there before it is read.
std::string flacBlockProblem(int type, const std::vector<char>& body)
{
    const uint64_t n = body.size();
    const char* b = body.data();
    if (type == 4) // VORBIS_COMMENT: little-endian lengths
    {
        // The least there can be: an empty vendor string's length and a comment count, four bytes
        // each.
        if (n < 8)
            return "it is " + bytes(n) + " long";
        uint64_t at = 4 + static_cast<uint64_t>(le32(b));
        if (at + 4 > n)
            return "its vendor string runs past its end";
        const uint64_t count = le32(b + at);
        at += 4;
        // A huge count does not make this run long, since a comment takes at least its 4-byte
        // length and the loop returns where the body ends.
        for (uint64_t i = 0; i < count; ++i)
        {
            if (at + 4 > n || at + 4 + le32(b + at) > n)
                return "it declares " + std::to_string(count) + " comments in " + bytes(n);
            const uint64_t length = le32(b + at);
            // std::find gives the end of the comment when there is no '=', so an empty comment is
            // refused as well. An '=' in first place passes here.
            if (std::find(b + at + 4, b + at + 4 + length, '=') == b + at + 4 + length)
                return "comment " + std::to_string(i + 1) + " has no '='";
            at += 4 + length;
        }
        return at == n ? std::string() : "it has " + bytes(n - at) + " after its last comment";
    }
    if (type == 6) // PICTURE: big-endian lengths
    {
        // Skips the picture type. With "image/png" (9 bytes) and no description, at goes 4, 17,
        // 21, then 37 after the four numbers; 100 bytes of picture data then need a body of
        // exactly 37 + 4 + 100 = 141.
        uint64_t at = 4;
        for (int field = 0; field < 2; ++field) // MIME type, description
        {
            if (at + 4 > n || at + 4 + be32(b + at) > n)
                return "its text fields run past its end";
            at += 4 + be32(b + at);
        }
        at += 16; // width, height, depth, colours
        if (at + 4 > n || at + 4 + be32(b + at) != n)
            return "its picture data does not fill it exactly";
        return {};
    }
    if (type == 5) // CUESHEET: 396 bytes, then tracks of 36 bytes with their 12-byte index points
    {
        if (n < 396)
            return "it is " + bytes(n) + " long (396 needed)";
        const uint64_t tracks = static_cast<uint8_t>(b[395]);
        uint64_t at = 396;
        for (uint64_t t = 0; t < tracks; ++t)
        {
            if (at + 36 > n)
                return "it declares " + std::to_string(tracks) + " tracks in " + bytes(n);
            // The last byte of a track's 36 gives its number of index points. Points that run past
            // the end are caught by the next track's test or by the final comparison. Two tracks,
            // with 2 points and none, need 396 + 36 + 24 + 36 = 492 bytes.
            at += 36 + 12 * static_cast<uint64_t>(static_cast<uint8_t>(b[at + 35]));
        }
        return at == n ? std::string() : "its tracks do not fill it exactly";
    }
    return {};
}
} // namespace input_check
