/*
 * Streams audio from a file or standard input through the processor to a file or standard output,
 * one block at a time. Stream::run() settles the input and output shapes, prepares the processor
 * and opens the output last, then loops: read, decode, process, encode, write. Frame counters take
 * the processor's latency out, so that a completed run writes as many frames as it read. Input and
 * Output hold their own errors, which run() turns into messages and exit codes after the loop.
 * makeStreamProcessor() and meterLogLine() also serve the JACK client.
 */
#include "LiveStream.h"

#include "AudioFileIo.h"
#include "ChannelMapping.h"
#include "HalcyraTidemarkProcessor.h"
#include "LoudnessLog.h"
#include "Platform.h"
#include "ProcessorSettings.h"
#include "QcMeter.h"
#include "RenderReport.h"
#include "StreamFormat.h"
#include "TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// A failure while running gives 1 and a command line that cannot be honoured gives 2; a stop
// signal returns platform::stopRequested()'s value instead.
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

using stream_format::Shape;

// Relative paths start at the working directory; getChildFile() takes an absolute path as it is.
juce::File resolve(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

// The input: blocking reads of whole requests that return early only at the end of the data, on a stop
// request or on an error.
struct Input
{
    int fd = -1;
    std::string name, error;
    bool ended = false, stopped = false;

    // Returns the bytes read; fewer than size means the end, a stop or an error, told apart by
    // ended, stopped and error.
    size_t readExactly(void* data, size_t size)
    {
        auto* bytes = static_cast<unsigned char*>(data);
        size_t done = 0;
        while (done < size && error.empty())
        {
            // Checked before each read, so a signal that interrupts a blocking read takes effect
            // when the loop comes round again.
            if (platform::stopRequested() != 0)
            {
                stopped = true;
                break;
            }
            size_t n = 0;
            const auto outcome = platform::readSome(fd, bytes + done, size - done, n, error);
            if (outcome == platform::Outcome::interrupted)
                continue;
            if (outcome != platform::Outcome::done)
            {
                error = "cannot read " + name + ": " + error;
                break;
            }
            // A read that succeeds with no bytes is the end of the data; a merely short one, as
            // pipes give, goes on filling the request.
            if (n == 0)
            {
                ended = true;
                break;
            }
            done += n;
        }
        return done;
    }
};

// The output: every byte written before the call returns. A stop request does not cut a write short: the
// stream ends with whole blocks and its tail.
struct Output
{
    int fd = -1;
    std::string name, error;
    // Kept apart from error because a reader that goes away is reported with the programme time
    // reached, not as a write error.
    bool closedByReader = false;
    uint64_t bytes = 0;

    // Returns false once an error or a closed reader has been met, and later calls then write
    // nothing, so a caller may test a later write instead of this one.
    bool writeAll(const unsigned char* data, size_t size)
    {
        while (size > 0 && error.empty() && !closedByReader)
        {
            size_t n = 0;
            const auto outcome = platform::writeSome(fd, data, size, n, error);
            if (outcome == platform::Outcome::interrupted)
                continue;
            if (outcome == platform::Outcome::closedByReader)
                closedByReader = true;
            else if (outcome == platform::Outcome::failed)
                error = "cannot write " + name + ": " + error;
            // A write may take only part of the data; the rest goes out on the next turn.
            data += n;
            size -= n;
            bytes += n;
        }
        return error.empty() && !closedByReader;
    }
};

// Linear peak to decibels: 0.5 gives about -6.02, and silence gives -240 instead of minus
// infinity.
double toDb(float linear)
{
    return linear > 0.0f ? 20.0 * std::log10(static_cast<double>(linear)) : -240.0;
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", s);
    return text;
}

// One run's state. It refers to the options and the error stream, which must outlive it.
struct Stream
{
    const RenderOptions& o;
    std::ostream& err;
    Input input;
    Output output;
    // Covers each return of run(), including those before a file was opened, when a descriptor is
    // still -1.
    ~Stream()
    {
        platform::closeFile(input.fd);
        platform::closeFile(output.fd);
    }

    int fail(int code, const std::string& message)
    {
        err << "tidemark-render: " << message << "\n";
        return code;
    }

    int run();
};

int Stream::run()
{
    platform::watchStopSignals();

    // Input and its shape: raw PCM as declared, or a WAV stream's header.
    input.name = o.inputIsStdin() ? std::string("standard input") : audio_file_io::quoted(resolve(o.inputPath));
    output.name = o.outputIsStdout() ? std::string("standard output") : audio_file_io::quoted(resolve(o.outputPath));
    // Compared as resolved files, so two spellings such as a relative and an absolute path are
    // caught before either is opened.
    if (!o.inputIsStdin() && !o.outputIsStdout() && resolve(o.inputPath) == resolve(o.outputPath))
        return fail(exitUsage, "OUT " + output.name + " is the input; choose another name");
    std::string problem;
    input.fd = o.inputIsStdin() ? platform::standardInput
                                : platform::openForReading(resolve(o.inputPath).getFullPathName().toStdString(), problem);
    if (input.fd < 0)
        return fail(exitFailed, "cannot read " + input.name + ": " + problem);
    stream_format::WaveStream wave;
    // Raw PCM has no header, so its shape comes from the options and the first byte read is
    // already audio.
    const bool rawIn = !o.rawInput.empty();
    if (rawIn)
        stream_format::parseRawSpec(o.rawInput, wave.shape);
    else if (auto bad = stream_format::readWaveHeader([&](void* d, size_t n) { return input.readExactly(d, n); },
                                                      input.name, wave);
             !bad.empty())
    {
        // A stop or a read error also cuts the header short, so both are reported in preference to
        // the parser's complaint about it.
        if (input.stopped)
            return fail(platform::stopRequested(), "stopped by " + platform::stopSignalName() + " before the stream began");
        return fail(exitFailed, input.error.empty() ? bad : input.error);
    }
    const Shape in = wave.shape;
    const auto mapping = channel_mapping::makeMapping(in.channels, in.waveMask);
    if (!mapping.ok())
        return fail(exitFailed, "cannot process " + input.name + ": " + mapping.error);

    // Output shape: the input's unless --bits or --raw-out say otherwise; raw PCM out of raw PCM unless OUT
    // names a WAV file.
    const bool namesWav = juce::String(o.outputPath).toLowerCase().endsWith(".wav") || o.outputFormat == "wav";
    // Raw input to standard output stays raw, raw input to "mix.WAV" becomes WAV, and --raw-out
    // gives raw whatever the name.
    const bool rawOut = !o.rawOutput.empty() || (rawIn && !namesWav);
    // Starts as a copy, so rate and channel count carry over and just the sample type and mask can
    // differ.
    Shape out = in;
    if (!o.rawOutput.empty())
        stream_format::parseSample(o.rawOutput, out.sample);
    else if (o.outputBits != 0)
    {
        if (o.outputBits == 32 && !rawOut)
            return fail(exitUsage, "--bits 32: 32-bit integer WAV is not written (--bits float, or --raw-out s32le)");
        out.sample = stream_format::sampleForBits(o.outputBits);
    }
    // The file's mask is kept when the mapping was built from it; otherwise the standard one
    // describes the order that was assumed. Mono and stereo are written with a zero mask.
    out.waveMask = mapping.maskFromFile ? in.waveMask : channel_mapping::defaultWaveMask(in.channels);
    if (in.channels <= 2)
        out.waveMask = 0;

    // The processor, set up as for a file.
    int code = 0;
    auto processor = makeStreamProcessor(o, problem, code);
    if (processor == nullptr)
        return fail(code, problem);
    const auto settings = processor->getEngineSettings();
    // True when no stage that alters the sound is on.
    const bool passThrough = settings.bypass || (!settings.levelerOn && !settings.limiterOn && !settings.deClip &&
                                                 !settings.binauralGuard);
    if (o.dither == RenderOptions::Dither::tpdf && out.isFloat())
        return fail(exitUsage, "--dither tpdf needs integer output: float output is not dithered");
    // Whether writing can lose or alter values: processing, float to integer, or fewer bits. A
    // bypassed 16-bit stream written at 16 bits has none of these, so automatic dither leaves it
    // alone; bypassed 24-bit to 16-bit is dithered.
    const bool samplesChange = !passThrough || in.isFloat() || in.bits() > out.bits();
    const bool dither = !out.isFloat() && (o.dither == RenderOptions::Dither::tpdf ||
                                           (o.dither == RenderOptions::Dither::automatic && out.bits() <= 16 && samplesChange));

    // Host side, as in a live host: layout, rate, block size, real-time processing.
    const int numChannels = in.channels;
    const int blockSize = std::max(1, o.blockSize);
    const double fs = in.sampleRate;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(mapping.processorLayout);
    layout.outputBuses.add(mapping.processorLayout);
    if (!processor->setBusesLayout(layout))
        return fail(exitFailed, "the plug-in does not accept the " + channel_mapping::layoutName(numChannels) + " layout");
    // Rate and block size are set after the layout and before prepareToPlay(), and the loop keeps
    // to them by handing over full blocks, padded if need be.
    processor->setRateAndBufferSizeDetails(fs, blockSize);
    processor->setNonRealtime(false);
    processor->prepareToPlay(fs, blockSize);
    // Read after preparation; a negative value would break the frame arithmetic in the loop, hence
    // the floor.
    const int latency = std::max(0, processor->getLatencySamples());

    // The log and the output, opened last so that a bad command line leaves nothing behind.
    LoudnessLog log;
    if (!o.logFile.empty())
        if (auto bad = log.open(o.logFile, err); !bad.empty())
            return fail(exitFailed, bad);
    output.fd = o.outputIsStdout() ? platform::standardOutput
                                   : platform::openForWriting(resolve(o.outputPath).getFullPathName().toStdString(), problem);
    if (output.fd < 0)
        return fail(exitFailed, "cannot write " + output.name + ": " + problem);
    // Sizes are known only at the end, and only a regular file can be written to again at its
    // start; a pipe keeps the header it got first.
    const bool rewriteSizes = !rawOut && platform::isRegularFile(output.fd);
    if (!rawOut)
    {
        const auto header = stream_format::waveHeader(out);
        // The result is not tested here: a failure stays in output, makes the loop's first
        // writeAll() return false and is reported after the loop.
        output.writeAll(header.data(), header.size());
        // From here on the count is audio only, which is what the size fields and the padding test
        // need.
        output.bytes = 0;
    }

    // Everything the loop touches, allocated once.
    std::vector<unsigned char> inBytes(static_cast<size_t>(blockSize) * static_cast<size_t>(in.bytesPerFrame()));
    std::vector<unsigned char> outBytes(static_cast<size_t>(blockSize) * static_cast<size_t>(out.bytesPerFrame()));
    juce::AudioBuffer<float> fileIn(numChannels, blockSize), block(numChannels, blockSize), fileOut(numChannels, blockSize);
    // One generator per channel, carried from block to block; empty when the output is not
    // dithered.
    std::vector<uint64_t> ditherState;
    if (dither)
    {
        // The same dither on every run of the same stream shape.
        const uint64_t seed = uint64_t{0xcbf29ce484222325u} ^ (static_cast<uint64_t>(fs) << 8) ^ static_cast<uint64_t>(numChannels);
        for (int c = 0; c < numChannels; ++c)
            ditherState.push_back(audio_file_io::ditherGenerator(seed, static_cast<size_t>(c)));
    }
    // Meters of the tool's own, fed by the loop. The processor's meter resets do not reach them,
    // so they span the whole stream.
    QcMeter inputQc, outputQc;
    inputQc.prepare(fs, processor->speakerWeights);
    outputQc.prepare(fs, processor->speakerWeights);
    TruePeakDetector inPeak, outPeak;
    inPeak.prepare(numChannels);
    outPeak.prepare(numChannels);
    float inPeakLine = 0.0f, outPeakLine = 0.0f, inPeakAll = 0.0f, outPeakAll = 0.0f;
    const MeterReadings& m = processor->meters;
    // Starting at the infinities lets the first block set each extreme; the report replaces them
    // with 0 if no frame arrived.
    double levelerMin = HUGE_VAL, levelerMax = -HUGE_VAL, transientMin = HUGE_VAL, limiterMin = HUGE_VAL;
    double inMomentaryMax = -120.0, inShortTermMax = -120.0, outMomentaryMax = -120.0, outShortTermMax = -120.0;

    const auto logStep = std::max<int64_t>(1, std::llround(o.logInterval * fs));
    const auto resetStep = o.logResetSeconds > 0 ? std::max<int64_t>(1, std::llround(o.logResetSeconds * fs)) : 0;
    int64_t nextLog = logStep, nextReset = resetStep;
    int measurement = 1;
    auto writeLogLine = [&](int64_t at)
    {
        log.write(meterLogLine(m, static_cast<double>(at) / fs, measurement, toDb(inPeakLine), toDb(outPeakLine)));
        inPeakLine = outPeakLine = 0.0f;
    };

    // The loop: a block in, processed, its finished part out. Processed frame p leaves as output frame
    // p - latency; after the input ends, silence pushes the last frames through.
    const uint64_t limit = wave.openLength || rawIn ? ~uint64_t{0} : wave.dataBytes;
    uint64_t bytesRead = 0;
    int64_t inFrames = 0, processedFrames = 0, outFrames = 0;
    size_t strayBytes = 0;
    bool inputDone = false;
    juce::MidiBuffer midi;
    // Continues past the end of the input until the frames still held back by the latency are out.
    // An input that ends exactly on a block boundary is noticed by the next read, which returns
    // nothing.
    while (!(inputDone && outFrames >= inFrames))
    {
        // A new measurement starts at the first block boundary after SIGHUP or the --log-reset time, once
        // the log has closed the last one.
        if (!inputDone && (platform::takeHangup() || (resetStep > 0 && inFrames >= nextReset)))
        {
            processor->resetMeters();
            ++measurement;
            while (resetStep > 0 && nextReset <= inFrames)
                nextReset += resetStep;
        }
        int got = 0;
        if (!inputDone)
        {
            // Near the limit this shrinks: with 4000 bytes announced and 3072 read, 928 are asked
            // for. At the limit it is 0 and the read returns at once.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(inBytes.size(), limit - bytesRead));
            const size_t n = input.readExactly(inBytes.data(), want);
            bytesRead += n;
            got = static_cast<int>(n / static_cast<size_t>(in.bytesPerFrame()));
            // Compared with the full buffer, not with want, so one test covers the announced end,
            // an early end, a stop and an error. Frames already read are still processed.
            if (n < inBytes.size())
            {
                inputDone = true;
                // Bytes of an incomplete last frame: 10 bytes of 24-bit stereo are one frame and 4
                // stray bytes.
                strayBytes = n % static_cast<size_t>(in.bytesPerFrame());
            }
        }
        stream_format::decode(in, inBytes.data(), got, fileIn.getArrayOfWritePointers());
        // The processor gets full blocks, so a short or empty read is filled up with silence
        // instead of the last block's samples.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear(fileIn.getWritePointer(c, got), blockSize - got);
        channel_mapping::fileToProcessor(mapping, fileIn, 0, block, 0, blockSize);
        // Only the got real frames are metered; the padding would otherwise count as programme.
        if (got > 0)
        {
            inputQc.add(block, 0, got);
            const float p = inPeak.estimateMaximum(block.getArrayOfReadPointers(), numChannels, 0, got);
            inPeakLine = std::max(inPeakLine, p);
            inPeakAll = std::max(inPeakAll, p);
        }
        processor->processBlock(block, midi);
        // Counts padding too, while inFrames counts real input only; the difference is what lets
        // the tail come out.
        processedFrames += blockSize;
        inFrames += got;
        // Gains and loudness are sampled once a block, and not at all during the silent blocks
        // after the input.
        if (got > 0)
        {
            levelerMin = std::min(levelerMin, static_cast<double>(m.levelerGainDb.load()));
            levelerMax = std::max(levelerMax, static_cast<double>(m.levelerGainDb.load()));
            transientMin = std::min(transientMin, static_cast<double>(m.transientGainDb.load()));
            limiterMin = std::min(limiterMin, static_cast<double>(m.limiterGainDb.load()));
            inMomentaryMax = std::max(inMomentaryMax, static_cast<double>(m.inMomentaryLufs.load()));
            inShortTermMax = std::max(inShortTermMax, static_cast<double>(m.inShortTermLufs.load()));
            outMomentaryMax = std::max(outMomentaryMax, static_cast<double>(m.outMomentaryLufs.load()));
            outShortTermMax = std::max(outShortTermMax, static_cast<double>(m.outShortTermLufs.load()));
        }

        // How many frames can leave now: those past the latency, never more than came in, less
        // those already out. With latency 480, blocks of 512 and 1000 frames in, the three blocks
        // give 32, 512 and 456, which add up to 1000.
        const int64_t ready = std::min(processedFrames - latency, inFrames) - outFrames;
        if (ready > 0)
        {
            // Index in this block of the next output frame. The block begins at processed frame
            // processedFrames - blockSize, so in that example the first start is 480 and the later
            // ones are 0.
            const int start = static_cast<int>(outFrames + latency - (processedFrames - blockSize));
            const int count = static_cast<int>(ready);
            outputQc.add(block, start, count);
            const float p = outPeak.estimateMaximum(block.getArrayOfReadPointers(), numChannels, start, count);
            outPeakLine = std::max(outPeakLine, p);
            outPeakAll = std::max(outPeakAll, p);
            // Back from the processor's channel order to the file's, undoing fileToProcessor()
            // before the samples are encoded.
            channel_mapping::processorToFile(mapping, block, start, fileOut, 0, count);
            stream_format::encode(out, fileOut.getArrayOfReadPointers(), count, outBytes.data(), ditherState);
            outFrames += count;
            // After a failed write there is no use in reading on; the checks below the loop report
            // the cause.
            if (!output.writeAll(outBytes.data(), static_cast<size_t>(count) * static_cast<size_t>(out.bytesPerFrame())))
                break;
        }
        // Lines come at block ends but bear the interval's time: with a step of 48000 and blocks
        // of 512, the first is written after frame 48128. The block that ends the input is left to
        // the closing line, which is written once the tail is through.
        if (log.isOpen() && !inputDone)
            while (inFrames >= nextLog)
            {
                writeLogLine(nextLog);
                nextLog += logStep;
            }
    }
    processor->releaseResources();
    // nextLog - logStep is the time of the last line, so an input that brought no frames since
    // then, or none at all, adds nothing.
    if (log.isOpen() && inFrames > nextLog - logStep)
        writeLogLine(inFrames); // the last part-interval

    // Both output failures return before the header is touched and before a report is printed.
    if (output.closedByReader)
        return fail(exitFailed, "the reader of " + output.name + " went away after " + seconds(static_cast<double>(outFrames) / fs) +
                                    " of programme: stopped");
    if (!output.error.empty())
        return fail(exitFailed, output.error);
    if (rewriteSizes)
    {
        stream_format::SizeFields fields;
        // When this returns false the header keeps the sizes written at the start.
        if (stream_format::sizeFields(out, output.bytes, fields))
        {
            unsigned char le[4];
            // Least significant byte first, as WAV stores it: 0x924 becomes 24 09 00 00.
            auto put = [&](uint32_t v) { for (int i = 0; i < 4; ++i) le[i] = static_cast<unsigned char>(v >> (8 * i)); };
            // RIFF chunks are aligned to two bytes, so odd audio, such as three 24-bit mono frames
            // (9 bytes), gets one pad byte. The size fields were worked out before it was added.
            if (output.bytes & 1u)
            {
                const unsigned char pad = 0;
                output.writeAll(&pad, 1);
            }
            put(fields.riffSize);
            bool ok = platform::writeAt(output.fd, static_cast<int64_t>(fields.riffOffset), le, 4);
            put(fields.dataSize);
            ok = ok && platform::writeAt(output.fd, static_cast<int64_t>(fields.dataOffset), le, 4);
            if (!ok)
                return fail(exitFailed, "cannot write the sizes into " + output.name + "'s WAV header");
        }
    }

    // The report: the whole stream's figures, whatever the log's resets did.
    RenderReport report;
    report.sampleRate = fs;
    report.channels = numChannels;
    report.lengthSamples = inFrames;
    report.latencySamples = latency;
    report.inputPath = o.inputPath;
    report.outputPath = o.outputPath;
    report.formatName = rawIn ? std::string("raw ") + stream_format::sampleName(in.sample) : std::string("WAV stream");
    report.outputFormatName = rawOut ? std::string("raw ") + stream_format::sampleName(out.sample) : std::string("WAV stream");
    report.layoutName = channel_mapping::layoutName(numChannels);
    report.channelOrder = numChannels <= 2       ? "file order"
                          : mapping.maskFromFile ? "from the WAV channel mask"
                                                 : "no channel mask: assumed WAVE order (standard mask for " +
                                                       report.layoutName + ")";
    report.inputBits = in.bits();
    report.outputBits = out.bits();
    report.outputFloat = out.isFloat();
    report.dither = dither ? "tpdf" : "none";
    report.targetLufs = settings.targetLufs;
    report.ceilingDbtp = settings.ceiling;
    report.settings = processor_settings::describe(*processor);
    // Loudness and range come from QcMeter; the momentary and short-term maxima here are the
    // processor's readings sampled per block, while the qc figures below take QcMeter's own
    // maxima.
    report.input = {inputQc.integratedLufs(), inputQc.loudnessRangeLu(), inMomentaryMax, inShortTermMax, toDb(inPeakAll)};
    report.output = {outputQc.integratedLufs(), outputQc.loudnessRangeLu(), outMomentaryMax, outShortTermMax, toDb(outPeakAll)};
    report.qcInput = {inputQc.integratedLufs(), inputQc.loudnessRangeLu(), inputQc.maxMomentaryLufs(), inputQc.maxShortTermLufs()};
    report.qcOutput = {outputQc.integratedLufs(), outputQc.loudnessRangeLu(), outputQc.maxMomentaryLufs(), outputQc.maxShortTermLufs()};
    // Without input the extremes are still infinite, so the report shows 0 dB.
    report.levelerMinDb = inFrames > 0 ? levelerMin : 0.0;
    report.levelerMaxDb = inFrames > 0 ? levelerMax : 0.0;
    report.transientMinDb = inFrames > 0 ? transientMin : 0.0;
    report.limiterMinDb = inFrames > 0 ? limiterMin : 0.0;
    err << reportToTable(report);

    const int stop = platform::stopRequested();
    // An input error takes precedence over a stop signal in this text, as it does in the exit
    // status.
    std::string how = stop != 0 ? "stopped by " + platform::stopSignalName() : "the input ended";
    if (!input.error.empty())
        how = input.error;
    err << "  stream     " << how << " after " << seconds(static_cast<double>(inFrames) / fs) << " (" << inFrames
        << " samples in, " << outFrames << " out)\n";
    // Only a header with a definite length can be fallen short of, and a stop explains the
    // shortfall by itself.
    if (!wave.openLength && !rawIn && bytesRead < wave.dataBytes && stop == 0)
        err << "  note       " << input.name << " ended after " << bytesRead << " of the " << wave.dataBytes
            << " bytes of audio its WAV header announced\n";
    if (strayBytes > 0)
        err << "  note       the input ended inside a sample frame: its last " << strayBytes << " bytes were not audio\n";
    // What was read before the error has been processed, written and reported, but the run still
    // counts as failed.
    if (!input.error.empty())
        return exitFailed;
    return stop;
}
} // namespace

// Builds the processor and returns null on failure, with error and exitCode set. error must be
// empty on entry, since the state step tests it to see whether it failed; exitCode has a meaning
// only when null is returned.
std::unique_ptr<HalcyraTidemarkProcessor> makeStreamProcessor(const RenderOptions& o, std::string& error,
                                                              int& exitCode)
{
    auto processor = std::make_unique<HalcyraTidemarkProcessor>();
    if (!o.stateFile.empty())
    {
        juce::MemoryBlock state;
        const auto file = resolve(o.stateFile);
        // Set ahead of both checks because a state that cannot be read or loaded counts as a
        // failure, not as wrong usage.
        exitCode = exitFailed;
        if (!file.existsAsFile() || !file.loadFileAsData(state))
            error = "cannot read --state " + audio_file_io::quoted(file) + ": no such file";
        else if (auto bad = processor_settings::loadState(*processor, state); !bad.empty())
            error = "cannot load --state " + audio_file_io::quoted(file) + ": " + bad;
        if (!error.empty())
            return {};
    }
    // Applied after the state, so a setting on the command line overrides the one the state holds.
    if (auto bad = processor_settings::applySettings(*processor, o.settings); !bad.empty())
    {
        exitCode = exitUsage;
        error = bad;
        return {};
    }
    return processor;
}

// Gathers one log line from the processor's meters. The peaks are passed in because the callers
// keep them per log interval. Under JACK the callback may update the meters between two loads, so
// the fields of a line can come from neighbouring periods.
LoudnessLogLine meterLogLine(const MeterReadings& m, double programmeSeconds, int measurement, double inTruePeakDbtp,
                             double outTruePeakDbtp)
{
    LoudnessLogLine line;
    line.programmeSeconds = programmeSeconds;
    line.measurement = measurement;
    line.in = {m.inMomentaryLufs.load(), m.inShortTermLufs.load(), m.inIntegratedLufs.load(),
               m.inLoudnessRangeLu.load(), inTruePeakDbtp};
    line.out = {m.outMomentaryLufs.load(), m.outShortTermLufs.load(), m.outIntegratedLufs.load(),
                m.outLoudnessRangeLu.load(), outTruePeakDbtp};
    line.levelerDb = m.levelerGainDb.load();
    line.transientDb = m.transientGainDb.load();
    line.limiterDb = m.limiterGainDb.load();
    return line;
}

// The descriptors are closed by the Stream's destructor after run() has produced the status.
int runLiveStream(const RenderOptions& options, std::ostream& err)
{
    Stream stream{options, err, {}, {}};
    return stream.run();
}
