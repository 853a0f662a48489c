// Feeds arbitrary bytes to tidemark-render's input path as a file of a library would reach it: the
// container checks, JUCE's readers, every sample read, the metadata taken for the writer, the output
// written with it (to memory, and to a file that then gets the chunks JUCE does not carry).
#include "AudioFileIo.h"
#include "FileMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// Created once in LLVMFuzzerInitialize and never freed, so the registered formats serve all runs
// of the process. Both exercise() and writeWith() dereference it without a check, so it must be
// set before either is called.
juce::AudioFormatManager* formats = nullptr;
juce::File inputFile, outputFile;

juce::File scratchFolder()
{
    // On Linux /dev/shm is held in memory, which spares the disk a rewrite of the input and output
    // files on every run. Where it does not exist, the system's temporary folder is used.
    const juce::File shm("/dev/shm");
    return shm.isDirectory() ? shm : juce::File::getSpecialLocation(juce::File::tempDirectory);
}

// Runs one file through open, read, metadata, write and chunk copy, in that order. Results are not
// compared with anything: a run fails only by crashing, hanging or tripping a sanitizer.
void exercise(const juce::File& file)
{
    audio_file_io::InputFile input;
    // openInput reports success as an empty string, so a non-empty answer means the file was
    // refused and there is no reader to go on with.
    if (!audio_file_io::openInput(*formats, file, input).empty())
        return;
    auto& reader = *input.reader;
    const int channels = static_cast<int>(reader.numChannels);
    juce::AudioBuffer<float> block(channels, 4096);
    for (juce::int64 at = 0; at < reader.lengthInSamples; at += block.getNumSamples())
    {
        // The last pass is cut to what remains: 10000 samples are read as 4096, 4096 and 1808. The
        // minimum is taken in 64 bits, before the cast, because a header may claim a length beyond
        // the range of int.
        const int n = static_cast<int>(std::min<juce::int64>(block.getNumSamples(), reader.lengthInSamples - at));
        if (!reader.read(block.getArrayOfWritePointers(), channels, at, n))
            break; // the tool stops with "the file ends early or is damaged"
    }

    const auto metadata = file_metadata::forWriter(*input.format, reader.metadataValues, file,
                                                   file_metadata::codingHistoryLine(reader.sampleRate, 24, channels, "fuzz"));
    juce::MemoryBlock written; // the writer owns (and deletes) its stream, not the block
    // A raw pointer because createWriterFor takes over the stream only when it succeeds. After a
    // null result it still belongs to this function, hence the delete below.
    auto* memory = new juce::MemoryOutputStream(written, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        input.format->createWriterFor(memory, reader.sampleRate, static_cast<unsigned>(channels), 24, metadata, 0));
    if (writer == nullptr)
    {
        delete memory;
        return;
    }
    // At most one block is written, so the output stays at 4096 frames or fewer however long the
    // input claims to be.
    writer->writeFromAudioSampleBuffer(block, 0, std::min<int>(block.getNumSamples(), static_cast<int>(reader.lengthInSamples)));
    // Destroying the writer completes the header and flushes and deletes the memory stream, which
    // trims the block to the bytes written. Reading `written` before this would give unfinished
    // data.
    writer.reset();
    outputFile.replaceWithData(written.getData(), written.getSize());
    // Works on the finished file on disk, so it has to follow replaceWithData.
    file_metadata::copyUncarried(*input.format, file, outputFile);
}

// Seeds: small files of every format the tool reads, carrying every chunk it reads or copies.
using Bytes = std::string;
// Lowest byte first, as RIFF and Vorbis comments store sizes: 28 becomes 1C 00 00 00.
Bytes le32(uint32_t v) { return Bytes{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)}; }
// Highest byte first, as AIFF and FLAC store sizes: 360 becomes 00 00 01 68.
Bytes be32(uint32_t v) { return Bytes{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)}; }

// Writes 480 frames at 48 kHz in the format the name's extension selects. The writer is destroyed
// on return, so the file is complete before a caller loads or extends it.
juce::File writeWith(const juce::File& folder, const char* name, const juce::StringPairArray& metadata, int channels, int bits)
{
    const auto f = folder.getChildFile(name);
    // JUCE opens an existing file for output at its end, so a seed left from an earlier run would
    // be appended to instead of replaced.
    f.deleteFile();
    auto* format = formats->findFormatForFileExtension(f.getFileExtension());
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(f.createOutputStream().release(), 48000.0, static_cast<unsigned>(channels), bits, metadata, 0));
    juce::AudioBuffer<float> tone(channels, 480);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(i * (c + 1))));
    writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
    return f;
}

// Adds one chunk at the end of a RIFF or AIFF file, rewriting the whole file. `id` must have at
// least four characters, and `bigEndian` must suit the container: false for WAV, true for AIFF.
void appendChunk(const juce::File& f, const char* id, const Bytes& body, bool bigEndian)
{
    juce::MemoryBlock data;
    f.loadFileAsData(data);
    Bytes all(static_cast<const char*>(data.getData()), data.getSize());
    all += Bytes(id, 4) + (bigEndian ? be32(static_cast<uint32_t>(body.size())) : le32(static_cast<uint32_t>(body.size()))) + body;
    // Chunks start at even offsets. The pad byte is left out of the chunk's own size but counted
    // in the container's: "Title" is stored with size 5, yet the file grows by 4 + 4 + 5 + 1 = 14
    // bytes.
    if (body.size() % 2 == 1)
        all += '\0';
    // The container's size field at offset 4 excludes its own eight bytes of id and size.
    const auto size = static_cast<uint32_t>(all.size() - 8);
    all.replace(4, 4, bigEndian ? be32(size) : le32(size));
    f.replaceWithData(all.data(), all.size());
}

void writeSeeds(const juce::File& folder)
{
    folder.createDirectory();
    juce::StringPairArray wav;
    wav.set(juce::WavAudioFormat::bwavDescription, "Scene 1");
    wav.set(juce::WavAudioFormat::bwavOriginator, "Halcyra");
    wav.set(juce::WavAudioFormat::bwavCodingHistory, "A=PCM,F=48000,W=24,M=stereo,T=take\r\n");
    wav.set("NumCuePoints", "1");
    wav.set("Cue0Identifier", "1");
    wav.set("Cue0Offset", "100");
    wav.set("NumCueLabels", "1");
    // The same identifier as the cue above, which ties the text to the cue at sample 100.
    wav.set("CueLabel0Identifier", "1");
    wav.set("CueLabel0Text", "Verse");
    wav.set("INAM", "Title");
    wav.set("IART", "Artist");
    wav.set("MidiUnityNote", "60");
    wav.set("NumSampleLoops", "1");
    wav.set("Loop0Start", "10");
    wav.set("Loop0End", "200");
    wav.set("LowNote", "10");
    wav.set("HighNote", "100");
    wav.set("AcidBeats", "4");
    auto f = writeWith(folder, "tagged.wav", wav, 2, 24);
    appendChunk(f, "iXML", "<BWFXML><IXML_VERSION>1.5</IXML_VERSION><ASWG><project>p</project></ASWG></BWFXML>", false);
    appendChunk(f, "axml", "<ebuCoreMain><coreMetadata><format><audioFormatExtended/></format></coreMetadata></ebuCoreMain>", false);
    // Explicit lengths keep the zero bytes, at which a plain string literal would end. The body is
    // 4 bytes of counts and one 40-byte entry: 2 + 12 + 14 + 11 + 1.
    appendChunk(f, "chna", Bytes("\x01\x00\x01\x00", 4) + Bytes("\x01\x00", 2) + Bytes("ATU_00000001", 12) + Bytes("AT_00010001_01", 14) +
                               Bytes("AP_00010001", 11) + Bytes(1, '\0'), false);
    writeWith(folder, "float.wav", {}, 1, 32);
    writeWith(folder, "plain16.wav", {}, 1, 16);

    // RF64: the same audio with a ds64 chunk and the sizes there.
    {
        const auto plain = folder.getChildFile("plain16.wav");
        juce::MemoryBlock data;
        plain.loadFileAsData(data);
        const Bytes all(static_cast<const char*>(data.getData()), data.getSize());
        const auto dataAt = all.find("data");
        // Two bytes of the size are enough here: 480 mono frames of 16 bits are 960 bytes, stored
        // as C0 03. A seed with 65536 bytes of audio or more would need all four.
        const uint32_t dataSize = static_cast<uint8_t>(all[dataAt + 4]) | static_cast<uint8_t>(all[dataAt + 5]) << 8;
        // The body is seven 32-bit words, 28 bytes: RIFF size, data size and sample count as low
        // and high halves, then an empty table. With its 8-byte header the chunk adds the 36 bytes
        // counted in the RIFF size. Halving the data size gives the sample count only for 16-bit
        // mono.
        Bytes ds64 = Bytes("ds64", 4) + le32(28) + le32(static_cast<uint32_t>(all.size() + 36 - 8)) + le32(0) + le32(dataSize) +
                     le32(0) + le32(dataSize / 2) + le32(0) + le32(0);
        // A size of 0xffffffff tells the reader to take the real one from ds64, which has to come
        // directly after "WAVE".
        Bytes rf64 = Bytes("RF64", 4) + le32(0xffffffffu) + "WAVE" + ds64 + all.substr(12, dataAt - 12) + "data" + le32(0xffffffffu) +
                     all.substr(dataAt + 8);
        folder.getChildFile("plain.rf64.wav").replaceWithData(rf64.data(), rf64.size());
    }

    juce::StringPairArray aiff;
    aiff.set("NumCueLabels", "1");
    aiff.set("CueLabel0Identifier", "1");
    aiff.set("CueLabel0Text", "Marker");
    aiff.set("Cue0Identifier", "1");
    aiff.set("Cue0Offset", "100");
    aiff.set("NumCuePoints", "1");
    aiff.set("NumCueNotes", "1");
    aiff.set("CueNote0TimeStamp", "0");
    aiff.set("CueNote0Identifier", "1");
    aiff.set("CueNote0Text", "Comment");
    aiff.set("MidiUnityNote", "60");
    aiff.set("LowNote", "10");
    aiff.set("HighNote", "100");
    aiff.set("NumSampleLoops", "1");
    aiff.set("Loop0Start", "1");
    aiff.set("Loop0End", "2");
    aiff.set("Loop0Identifier", "1");
    aiff.set("Loop0Type", "1");
    aiff.set("Loop1Start", "1");
    aiff.set("Loop1End", "2");
    aiff.set("Loop1Identifier", "1");
    aiff.set("Loop1Type", "1");
    aiff.set("MetaDataSource", "AIFF");
    f = writeWith(folder, "tagged.aiff", aiff, 2, 16);
    appendChunk(f, "NAME", "Title", true);
    appendChunk(f, "ANNO", "Note", true);
    writeWith(folder, "plain24.aiff", {}, 1, 24);

    // AIFF-C, little-endian ("sowt") and float ("fl32"): the 16-bit AIFF's audio under another COMM.
    {
        juce::MemoryBlock data;
        folder.getChildFile("plain24.aiff").loadFileAsData(data);
        const Bytes all(static_cast<const char*>(data.getData()), data.getSize());
        const auto comm = all.find("COMM");
        const auto ssnd = all.find("SSND");
        if (comm != Bytes::npos && ssnd != Bytes::npos)
            for (const char* type : {"sowt", "fl32"})
            {
                // Skips the chunk's id and size and takes the 18 bytes of a plain COMM: channels
                // (2), frames (4), bits (2) and sample rate (10).
                Bytes common = all.substr(comm + 8, 18);
                if (std::strcmp(type, "fl32") == 0) // 32-bit words: three quarters as many frames in the same bytes
                {
                    // The source is 480 mono frames of 3 bytes, 1440 bytes, which make 360 frames
                    // of 4 bytes. Changing the tone's length or the source's format means changing
                    // this number.
                    common.replace(2, 4, be32(360));
                    common.replace(6, 2, Bytes{0, 32});
                }
                // The compression name is a counted string: the count 4, "none", and a zero that
                // brings the 5 bytes to an even 6.
                common += Bytes(type, 4) + Bytes("\x04none\0", 6);
                const Bytes body = Bytes("AIFC", 4) + "FVER" + be32(4) + be32(0xA2805140u) + "COMM" +
                                   be32(static_cast<uint32_t>(common.size())) + common + all.substr(ssnd);
                const Bytes file = Bytes("FORM", 4) + be32(static_cast<uint32_t>(body.size())) + body;
                folder.getChildFile(juce::String("plain-") + type + ".aifc").replaceWithData(file.data(), file.size());
            }
    }

    // FLAC with a Vorbis comment, a picture and a cue sheet after its STREAMINFO.
    f = writeWith(folder, "plain.flac", {}, 2, 16);
    {
        juce::MemoryBlock data;
        f.loadFileAsData(data);
        const Bytes all(static_cast<const char*>(data.getData()), data.getSize());
        size_t at = 4;
        Bytes streamInfo;
        // Walks the metadata blocks from just after "fLaC". A header is one byte holding the
        // last-block flag (top bit) and the type (low seven), then a 24-bit big-endian size.
        // Afterwards `at` points to the first audio frame.
        for (bool last = false; !last;)
        {
            last = (static_cast<uint8_t>(all[at]) & 0x80) != 0;
            const size_t size = (static_cast<uint8_t>(all[at + 1]) << 16) | (static_cast<uint8_t>(all[at + 2]) << 8) | static_cast<uint8_t>(all[at + 3]);
            if ((all[at] & 0x7f) == 0)
                streamInfo = all.substr(at + 4, size);
            at += 4 + size;
        }
        // Lengths are little-endian here, unlike the rest of FLAC. They must match the texts:
        // "TITLE=one" has 9 bytes, "ARTIST=two" has 10.
        const Bytes comments = le32(4) + "test" + le32(2) + le32(9) + "TITLE=one" + le32(10) + "ARTIST=two";
        const Bytes picture = be32(3) + be32(9) + "image/png" + be32(0) + be32(1) + be32(1) + be32(24) + be32(0) + be32(4) + "\x89PNG";
        Bytes cueSheet(396, '\0');
        // The last byte of the 396-byte cue sheet header is the number of tracks. The one track
        // appended next takes 36 bytes and its single index point 12, giving 444 in all.
        cueSheet[395] = 1;
        cueSheet += Bytes(8, '\0') + Bytes(1, '\x01') + Bytes(12, 'A') + Bytes(14, '\0') + Bytes(1, '\x01') + Bytes(12, '\0');
        // STREAMINFO has to be the first block, as FLAC requires.
        const std::pair<int, Bytes> blocks[] = {{0, streamInfo}, {4, comments}, {6, picture}, {5, cueSheet}};
        Bytes out = "fLaC";
        for (size_t i = 0; i < 4; ++i)
        {
            const auto size = blocks[i].second.size();
            // Only the final block carries the last-block flag, so the cue sheet's byte is 0x80 |
            // 5 = 0x85. Without it a decoder would take the audio for more metadata.
            out += static_cast<char>((i == 3 ? 0x80 : 0) | blocks[i].first);
            out += Bytes{static_cast<char>(size >> 16), static_cast<char>(size >> 8), static_cast<char>(size)};
            out += blocks[i].second;
        }
        out += all.substr(at);
        folder.getChildFile("tagged.flac").replaceWithData(out.data(), out.size());
    }
}
} // namespace

// libFuzzer calls this once, before the first input. The formats are registered first because
// writing the seeds needs them too.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    formats = new juce::AudioFormatManager();
    formats->registerBasicFormats();
    const auto folder = scratchFolder();
    // The process id keeps fuzzers running in parallel from overwriting one another's files in the
    // shared folder.
    const auto id = juce::String(juce::SystemStats::getEnvironmentVariable("TIDEMARK_FUZZ_ID", {})) + juce::String(::getpid());
    inputFile = folder.getChildFile("tidemark-file-fuzz-in-" + id);
    outputFile = folder.getChildFile("tidemark-file-fuzz-out-" + id);
    // With this variable set the program only writes the seeds into the folder it names and exits
    // before any fuzzing.
    if (const char* seeds = std::getenv("TIDEMARK_FUZZ_WRITE_SEEDS"))
    {
        writeSeeds(juce::File(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same path is reused for every input. For an empty input JUCE deletes the file rather
    // than writing one of no bytes, so exercise() then gets a path where nothing exists.
    inputFile.replaceWithData(data, size);
    exercise(inputFile);
    return 0;
}
