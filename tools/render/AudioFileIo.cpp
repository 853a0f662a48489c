#include "AudioFileIo.h"

#include "InputCheck.h"
#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace audio_file_io
{
namespace
{
constexpr size_t streamBufferSize = 1 << 18;
} // namespace

std::string quoted(const juce::File& file)
{
    return "\"" + file.getFullPathName().toStdString() + "\"";
}

bool createFolders(const juce::File& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(nativePath(folder), ec);
    if (!ec && folder.isDirectory())
        return true;
    error = "cannot create the folder " + quoted(folder) + (ec ? ": " + ec.message() : std::string());
    return false;
}

std::filesystem::path nativePath(const juce::File& file)
{
    return std::filesystem::u8path(file.getFullPathName().toStdString());
}

PendingFile::PendingFile(const juce::File& target, const juce::String& tag)
    : targetFile(target), temporaryFile(target.getParentDirectory().getChildFile(
                              "." + target.getFileName() + ".partial-" + juce::String(platform::processId()) + tag))
{
    temporaryFile.deleteFile();
}

PendingFile::~PendingFile()
{
    if (!committed)
        temporaryFile.deleteFile();
}

bool PendingFile::commit(std::string& error)
{
    // std::filesystem::rename replaces an existing target in one step on every platform (libstdc++ on
    // Windows calls MoveFileExW with MOVEFILE_REPLACE_EXISTING, where plain rename refuses an existing
    // target). Not juce::File::moveFileTo: it deletes the target first, so a failed move would lose OUT.
    std::error_code ec;
    std::filesystem::rename(nativePath(temporaryFile), nativePath(targetFile), ec);
    if (ec)
    {
        error = "cannot write " + quoted(targetFile) + ": " + ec.message();
        return false;
    }
    committed = true;
    return true;
}

CheckedFileStream::CheckedFileStream(const juce::File& path, std::shared_ptr<std::string> failureRecord)
    : failure(std::move(failureRecord))
{
    file.pubsetbuf(nullptr, 0);
    errno = 0;
    if (file.open(nativePath(path), std::ios::out | std::ios::binary | std::ios::trunc) == nullptr)
        fail("cannot create file", errno);
    buffer.malloc(streamBufferSize);
}

CheckedFileStream::~CheckedFileStream()
{
    if (!file.is_open())
        return;
    flush();
    errno = 0;
    if (file.close() == nullptr)
        fail("close failed", errno);
}

void CheckedFileStream::fail(const char* what, int errorNumber)
{
    if (failure->empty())
        *failure = std::string(what) + ": " + std::strerror(errorNumber != 0 ? errorNumber : EIO);
}

bool CheckedFileStream::writeAll(const char* data, size_t numBytes)
{
    // The library retries interrupted and partial writes itself: a short count means the system refused
    // the rest, and errno says why.
    while (numBytes > 0)
    {
        errno = 0;
        const std::streamsize n = file.sputn(data, static_cast<std::streamsize>(numBytes));
        if (n <= 0)
        {
            fail("write failed", errno);
            return false;
        }
        data += n;
        numBytes -= static_cast<size_t>(n);
    }
    return true;
}

void CheckedFileStream::flush()
{
    if (file.is_open() && bytesInBuffer > 0 && failure->empty())
        writeAll(buffer.get(), bytesInBuffer);
    bytesInBuffer = 0;
}

bool CheckedFileStream::setPosition(juce::int64 newPosition)
{
    flush();
    if (!file.is_open() || !failure->empty())
        return false;
    errno = 0;
    const auto reached =
        file.pubseekpos(std::streampos(static_cast<std::streamoff>(newPosition)), std::ios::out);
    if (reached != std::streampos(static_cast<std::streamoff>(newPosition)))
    {
        fail("seek failed", errno);
        return false;
    }
    position = newPosition;
    return true;
}

bool CheckedFileStream::write(const void* data, size_t numBytes)
{
    if (!file.is_open() || !failure->empty())
        return false;
    position += static_cast<juce::int64>(numBytes);
    if (bytesInBuffer + numBytes <= streamBufferSize)
    {
        std::memcpy(buffer.get() + bytesInBuffer, data, numBytes);
        bytesInBuffer += numBytes;
        return true;
    }
    flush();
    return failure->empty() && writeAll(static_cast<const char*>(data), numBytes);
}

std::string writeBinaryFile(const juce::File& target, const void* data, size_t size)
{
    PendingFile pending(target);
    auto failure = std::make_shared<std::string>();
    {
        CheckedFileStream stream(pending.temporary(), failure);
        stream.write(data, size);
    }
    if (!failure->empty())
        return "cannot write " + quoted(target) + ": " + *failure;
    std::string error;
    pending.commit(error);
    return error;
}

std::string writeTextFile(const juce::File& target, const std::string& text)
{
    return writeBinaryFile(target, text.data(), text.size());
}

std::string openInput(juce::AudioFormatManager& formats, const juce::File& file, InputFile& input)
{
    if (file.isDirectory())
        return "cannot read " + quoted(file) + ": it is a folder";
    if (!file.existsAsFile())
        return "cannot read " + quoted(file) + ": no such file";
    {
        juce::FileInputStream probe(file);
        if (probe.failedToOpen())
            return "cannot read " + quoted(file) + ": " + probe.getStatus().getErrorMessage().toStdString();
    }

    const auto inspection = input_check::inspect(file);
    if (!inspection.ok())
        return "cannot read " + quoted(file) + ": " + inspection.error;
    input.warnings = inspection.warnings;
    for (int i = 0; i < formats.getNumKnownFormats() && input.reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat(i);
        auto stream = input_check::openForReaders(file, inspection);
        if (stream == nullptr)
            break;
        input.reader.reset(format->createReaderFor(stream.release(), true));
        if (input.reader != nullptr)
            input.format = format;
    }
    if (input.reader == nullptr)
        return "cannot read " + quoted(file) + ": not a WAV, AIFF or FLAC audio file";
    if (!(input.reader->sampleRate > 0.0) || input.reader->numChannels < 1 ||
        input.reader->lengthInSamples < 0)
        return "cannot read " + quoted(file) + ": the file's header is damaged";

    input.declaredBits = inspection.declaredBits != 0 ? inspection.declaredBits
                                                      : static_cast<int>(input.reader->bitsPerSample);
    input.waveMask = 0;
    if (dynamic_cast<juce::WavAudioFormat*>(input.format) != nullptr &&
        input.reader->metadataValues.containsKey("ChannelMask"))
        input.waveMask =
            static_cast<uint32_t>(input.reader->metadataValues["ChannelMask"].getLargeIntValue());
    return {};
}

int outputBitDepth(juce::AudioFormat& format, int inputBits)
{
    auto depths = format.getPossibleBitDepths();
    std::sort(depths.begin(), depths.end());
    if (depths.contains(inputBits))
        return inputBits;
    for (int d : depths)
        if (d > inputBits)
            return d;
    return depths.isEmpty() ? 16 : depths.getLast();
}

std::unique_ptr<AudioSink> AudioSink::open(juce::AudioFormat& format, PendingFile& file, double sampleRate,
                                           int numChannels, uint32_t waveMask, int bits, std::string& error,
                                           const juce::StringPairArray& metadata)
{
    auto sink = std::unique_ptr<AudioSink>(new AudioSink());
    sink->failure = std::make_shared<std::string>();
    auto stream = std::make_unique<CheckedFileStream>(file.temporary(), sink->failure);
    if (!stream->openedOk())
    {
        error = "cannot write " + quoted(file.target()) + ": " + *sink->failure;
        return {};
    }

    juce::AudioFormatWriter* writer = nullptr;
    if (dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr)
    {
        // JUCE writes a layout's channels in ascending type order with mask bit = type - 1, which is the
        // WAVE order of the mask's bits.
        juce::AudioChannelSet layout;
        if (waveMask == 0)
            layout = juce::AudioChannelSet::discreteChannels(numChannels);
        else
            for (int bit = 0; bit < 18; ++bit)
                if ((waveMask >> bit) & 1u)
                    layout.addChannel(static_cast<juce::AudioChannelSet::ChannelType>(bit + 1));
        writer = format.createWriterFor(stream.get(), sampleRate, layout, bits, metadata, 0);
    }
    else
    {
        writer = format.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(numChannels),
                                        bits, metadata, 0);
    }
    if (writer == nullptr)
    {
        error = "cannot write " + quoted(file.target()) + ": " + format.getFormatName().toStdString() +
                " cannot hold " + std::to_string(numChannels) + " channels of " + std::to_string(bits) +
                "-bit audio at " + juce::String(sampleRate, 0).toStdString() + " Hz";
        return {};
    }
    stream.release(); // the writer owns it now
    sink->writer.reset(writer);
    sink->numChannels = numChannels;
    sink->bits = bits;
    sink->floatData = writer->isFloatingPoint();
    return sink;
}

namespace
{
// SplitMix64: small, fast and statistically good enough for dither; its state is one number.
uint64_t nextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double uniform01(uint64_t& state)
{
    return static_cast<double>(nextRandom(state) >> 11) * 0x1.0p-53;
}
} // namespace

uint64_t ditherGenerator(uint64_t seed, size_t channel)
{
    uint64_t s = seed ^ (0x632be59bd9b4e019ull * (channel + 1));
    return nextRandom(s);
}

double tpdfDither(uint64_t& state)
{
    return uniform01(state) - uniform01(state);
}

void AudioSink::enableTpdfDither(uint64_t seed)
{
    if (floatData)
        return;
    ditherState.assign(static_cast<size_t>(numChannels), 0);
    for (size_t c = 0; c < ditherState.size(); ++c)
        ditherState[c] = ditherGenerator(seed, c);
}

bool AudioSink::write(const juce::AudioBuffer<float>& source, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return true;
    std::vector<const int*> channels(static_cast<size_t>(numChannels) + 1, nullptr);
    if (floatData)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<size_t>(c)] =
                reinterpret_cast<const int*>(source.getReadPointer(c, startSample));
        return writer->write(channels.data(), numSamples) && failure->empty();
    }

    if (scratchSize < numSamples * numChannels)
    {
        scratchSize = numSamples * numChannels;
        scratch.malloc(static_cast<size_t>(scratchSize));
    }
    // Round to the file's depth, then left-justify in 32 bits as JUCE's writers expect.
    const double scale = std::ldexp(1.0, bits - 1);
    const int shift = 32 - bits;
    for (int c = 0; c < numChannels; ++c)
    {
        int* dest = scratch.get() + static_cast<size_t>(c) * static_cast<size_t>(numSamples);
        const float* src = source.getReadPointer(c, startSample);
        uint64_t* dither = ditherState.empty() ? nullptr : &ditherState[static_cast<size_t>(c)];
        for (int i = 0; i < numSamples; ++i)
        {
            double v = static_cast<double>(src[i]) * scale;
            if (dither != nullptr)
                v += tpdfDither(*dither);
            v = v == v ? std::clamp(v, -scale, scale - 1.0) : 0.0;
            const auto q = static_cast<juce::int64>(std::llrint(v));
            dest[i] = static_cast<int>(static_cast<juce::uint32>(q) << shift);
        }
        channels[static_cast<size_t>(c)] = dest;
    }
    return writer->write(channels.data(), numSamples) && failure->empty();
}

std::string AudioSink::close()
{
    writer.reset();
    return failure->empty() ? std::string() : *failure;
}
} // namespace audio_file_io
