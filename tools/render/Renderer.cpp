#include "Renderer.h"

#include "HalcyraTidemarkProcessor.h"
#include "HelperThread.h"
#include "QcMeter.h"
#include "ContentProfile.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Extremes
{
    double inMomentary = -120.0, inShortTerm = -120.0, outMomentary = -120.0, outShortTerm = -120.0;
    double levelerMin = HUGE_VAL, levelerMax = -HUGE_VAL, transientMin = HUGE_VAL, limiterMin = HUGE_VAL;
    bool any = false;
    // Samples with the leveler at its Max Cut or Max Boost (within 0.1 dB), or the limiter taking more
    // than 1 dB.
    int64_t samples = 0, atMaxCut = 0, atMaxBoost = 0, limiting = 0, gated = 0;
    double maxCutDb = 12.0, maxBoostDb = 12.0;

    void add(const MeterReadings& m, int blockLength, bool levelerGated)
    {
        gated += levelerGated ? blockLength : 0;
        any = true;
        const double leveler = m.levelerGainDb.load();
        samples += blockLength;
        atMaxCut += leveler <= -maxCutDb + 0.1 ? blockLength : 0;
        atMaxBoost += leveler >= maxBoostDb - 0.1 ? blockLength : 0;
        limiting += m.limiterGainDb.load() < -1.0f ? blockLength : 0;
        inMomentary = std::max(inMomentary, static_cast<double>(m.inMomentaryLufs.load()));
        inShortTerm = std::max(inShortTerm, static_cast<double>(m.inShortTermLufs.load()));
        outMomentary = std::max(outMomentary, static_cast<double>(m.outMomentaryLufs.load()));
        outShortTerm = std::max(outShortTerm, static_cast<double>(m.outShortTermLufs.load()));
        levelerMin = std::min(levelerMin, static_cast<double>(m.levelerGainDb.load()));
        levelerMax = std::max(levelerMax, static_cast<double>(m.levelerGainDb.load()));
        transientMin = std::min(transientMin, static_cast<double>(m.transientGainDb.load()));
        limiterMin = std::min(limiterMin, static_cast<double>(m.limiterGainDb.load()));
    }
};
} // namespace

std::string renderProgramme(HalcyraTidemarkProcessor& processor, const RenderSource& source, int blockSize,
                            const RenderSink& sink, const RenderProgress& progress, RenderReport& report)
{
    const auto& mapping = source.mapping;
    if (!mapping.ok())
        return mapping.error;
    const int numChannels = static_cast<int>(mapping.processorChannel.size());
    const double fs = source.sampleRate;
    blockSize = std::max(1, blockSize);

    // Host side of the session: layout, rate and block size, offline rendering, prepare.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(mapping.processorLayout);
    layout.outputBuses.add(mapping.processorLayout);
    if (!processor.setBusesLayout(layout))
        return "the plug-in does not accept the " + channel_mapping::layoutName(numChannels) + " layout";
    processor.setRateAndBufferSizeDetails(fs, blockSize);
    processor.setNonRealtime(true);
    processor.prepareToPlay(fs, blockSize);
    const int latency = std::max(0, processor.getLatencySamples());
    QcMeter inputQc, outputQc;
    inputQc.prepare(fs, processor.speakerWeights);
    outputQc.prepare(fs, processor.speakerWeights);

    const float trimGain = static_cast<float>(std::pow(10.0, source.trimDb / 20.0));

    const int64_t length = source.lengthSamples;
    const int64_t total = length + latency;
    // The meters step every llround(fs * 0.1) samples; sample the series right after each step.
    const int64_t hop = std::max<int64_t>(1, std::llround(fs * 0.1));
    const auto seriesLength = static_cast<size_t>(length / hop);
    // Grown as the programme is processed, not sized by the length a header announces.
    for (auto* series : {&report.inMomentaryLufs, &report.inShortTermLufs, &report.outMomentaryLufs, &report.outShortTermLufs})
        series->clear();

    // The programme moves in stretches of whole blocks. While the processor works through stretch k on this
    // thread, the helper writes stretch k-1 and reads stretch k+1, each with its quality-control metering:
    // three stretch buffers, in processor channel order. The processor sees the same blocks as without it.
    const int stretch = blockSize * std::max(1, 32768 / blockSize);
    const int64_t stretches = (total + stretch - 1) / stretch;
    juce::AudioBuffer<float> stretchBuffers[3];
    for (auto& b : stretchBuffers)
        b.setSize(numChannels, stretch);
    juce::AudioBuffer<float> fileIn(numChannels, stretch), fileOut(numChannels, stretch);
    int64_t read = 0, written = 0;
    bool readFailed = false, writeFailed = false;

    // Helper side. Stretch k covers processed samples [k * stretch, k * stretch + its length).
    auto stretchLength = [&](int64_t k) { return static_cast<int>(std::min<int64_t>(stretch, total - k * stretch)); };
    auto fill = [&](int64_t k)
    {
        auto& buffer = stretchBuffers[k % 3];
        buffer.clear();
        const int fromFile = static_cast<int>(std::clamp<int64_t>(length - read, 0, stretchLength(k)));
        if (fromFile == 0)
            return;
        if (!source.read(fileIn, fromFile))
        {
            readFailed = true;
            return;
        }
        channel_mapping::fileToProcessor(mapping, fileIn, 0, buffer, 0, fromFile);
        inputQc.add(buffer, 0, fromFile);
        if (trimGain != 1.0f)
            buffer.applyGain(0, fromFile, trimGain);
        read += fromFile;
    };
    auto drain = [&](int64_t k)
    {
        // Output sample i of the stretch is programme sample k * stretch + i - latency.
        const auto& buffer = stretchBuffers[k % 3];
        const int n = stretchLength(k);
        const int skip = static_cast<int>(std::clamp<int64_t>(latency - k * stretch, 0, n));
        const int count = static_cast<int>(std::min<int64_t>(n - skip, length - written));
        if (count <= 0)
            return;
        outputQc.add(buffer, skip, count);
        channel_mapping::processorToFile(mapping, buffer, skip, fileOut, 0, count);
        if (!sink(fileOut, 0, count))
            writeFailed = true;
        written += count;
    };

    juce::MidiBuffer midi;
    Extremes extremes;
    extremes.maxCutDb = processor.getEngineSettings().maxCut;
    extremes.maxBoostDb = processor.getEngineSettings().maxBoost;
    const MeterReadings& m = processor.meters;
    int64_t processed = 0;
    size_t nextEntry = 0;
    std::string error;
    HelperThread helper;
    if (stretches > 0)
        fill(0);
    for (int64_t k = 0; k < stretches && !readFailed; ++k)
    {
        helper.start([&, k]
                     {
                         if (k > 0)
                             drain(k - 1);
                         if (k + 1 < stretches && !writeFailed)
                             fill(k + 1);
                     });
        auto& buffer = stretchBuffers[k % 3];
        const int n = stretchLength(k);
        for (int offset = 0; offset < n; offset += blockSize)
        {
            const int blockLength = std::min(blockSize, n - offset);
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), numChannels, offset, blockLength);
            processor.processBlock(block, midi);
            processed += blockLength;
            extremes.add(m, blockLength, processor.engine.getLeveler().isGated());

            while (nextEntry < seriesLength && processed >= static_cast<int64_t>(nextEntry + 1) * hop)
            {
                report.inMomentaryLufs.push_back(m.inMomentaryLufs.load());
                report.inShortTermLufs.push_back(m.inShortTermLufs.load());
                report.outMomentaryLufs.push_back(m.outMomentaryLufs.load());
                report.outShortTermLufs.push_back(m.outShortTermLufs.load());
                ++nextEntry;
            }
            if (progress)
                progress(total > 0 ? static_cast<double>(processed) / static_cast<double>(total) : 1.0);
        }
        helper.wait();
        if (writeFailed)
            break;
        if (k + 1 == stretches)
            drain(k);
    }
    if (readFailed)
        error = "read error";
    else if (writeFailed)
        error = "write error";
    processor.releaseResources();
    if (!error.empty())
        return error;

    report.sampleRate = fs;
    report.channels = numChannels;
    report.lengthSamples = length;
    report.latencySamples = latency;
    // The plug-in's input meter read the trimmed programme: its figures less the trim are the programme's.
    const auto untrimmed = [&](double reading, double floor)
    { return reading > floor + 0.001 ? reading - source.trimDb : reading; };
    report.input = {untrimmed(m.inIntegratedLufs.load(), -120.0), m.inLoudnessRangeLu.load(),
                    untrimmed(extremes.inMomentary, -120.0), untrimmed(extremes.inShortTerm, -120.0),
                    untrimmed(m.inTruePeakDbtp.load(), -240.0)};
    if (source.trimDb != 0.0)
        for (auto* series : {&report.inMomentaryLufs, &report.inShortTermLufs})
            for (auto& v : *series)
                v = static_cast<float>(untrimmed(v, -120.0));
    report.trimDb = source.trimDb;
    report.output = {m.outIntegratedLufs.load(), m.outLoudnessRangeLu.load(), extremes.outMomentary,
                     extremes.outShortTerm, m.outTruePeakDbtp.load()};
    report.qcInput = {inputQc.integratedLufs(), inputQc.loudnessRangeLu(), inputQc.maxMomentaryLufs(),
                      inputQc.maxShortTermLufs()};
    report.qcOutput = {outputQc.integratedLufs(), outputQc.loudnessRangeLu(), outputQc.maxMomentaryLufs(),
                       outputQc.maxShortTermLufs()};
    report.levelerMinDb = extremes.any ? extremes.levelerMin : 0.0;
    report.levelerMaxDb = extremes.any ? extremes.levelerMax : 0.0;
    report.transientMinDb = extremes.any ? extremes.transientMin : 0.0;
    report.limiterMinDb = extremes.any ? extremes.limiterMin : 0.0;
    if (extremes.samples > 0)
    {
        const auto share = [&](int64_t n) { return static_cast<double>(n) / static_cast<double>(extremes.samples); };
        report.levelerAtMaxCutShare = share(extremes.atMaxCut);
        report.levelerAtMaxBoostShare = share(extremes.atMaxBoost);
        report.limiterActiveShare = share(extremes.limiting);
        report.levelerGatedShare = share(extremes.gated);
    }
    const auto settings = processor.getEngineSettings();
    report.levelerGateLufs = ContentProfile::forIndex(settings.profile).gateLufs(settings.targetLufs);
    report.binauralIntegratedLufs = m.binauralIntegratedLufs.load();
    report.binauralGapLu = m.binauralGapLu.load();
    report.binauralGapValid = m.binauralGapValid.load() != 0;
    report.hopSeconds = 0.1;
    return {};
}

std::string measureProgramme(HalcyraTidemarkProcessor& processor, const RenderSource& source, QcFigures& figures)
{
    const auto& mapping = source.mapping;
    if (!mapping.ok())
        return mapping.error;
    const int numChannels = static_cast<int>(mapping.processorChannel.size());
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(mapping.processorLayout);
    layout.outputBuses.add(mapping.processorLayout);
    if (!processor.setBusesLayout(layout))
        return "the plug-in does not accept the " + channel_mapping::layoutName(numChannels) + " layout";
    // prepare sets the channels' loudness weights from the layout.
    processor.setRateAndBufferSizeDetails(source.sampleRate, 512);
    processor.prepareToPlay(source.sampleRate, 512);
    QcMeter qc;
    qc.prepare(source.sampleRate, processor.speakerWeights);
    processor.releaseResources();
    constexpr int chunk = 32768;
    juce::AudioBuffer<float> fileIn(numChannels, chunk), ordered(numChannels, chunk);
    for (int64_t done = 0; done < source.lengthSamples; done += chunk)
    {
        const int n = static_cast<int>(std::min<int64_t>(chunk, source.lengthSamples - done));
        if (!source.read(fileIn, n))
            return "read error";
        channel_mapping::fileToProcessor(mapping, fileIn, 0, ordered, 0, n);
        qc.add(ordered, 0, n);
    }
    figures = {qc.integratedLufs(), qc.loudnessRangeLu(), qc.maxMomentaryLufs(), qc.maxShortTermLufs()};
    return {};
}

std::string renderBuffer(HalcyraTidemarkProcessor& processor, const juce::AudioBuffer<float>& programme,
                         double sampleRate, uint32_t waveMask, int blockSize,
                         juce::AudioBuffer<float>& result, RenderReport& report)
{
    RenderSource source;
    source.sampleRate = sampleRate;
    source.lengthSamples = programme.getNumSamples();
    source.mapping = channel_mapping::makeMapping(programme.getNumChannels(), waveMask);
    int position = 0;
    source.read = [&](juce::AudioBuffer<float>& dest, int n)
    {
        for (int c = 0; c < programme.getNumChannels(); ++c)
            dest.copyFrom(c, 0, programme, c, position, n);
        position += n;
        return true;
    };
    result.setSize(programme.getNumChannels(), programme.getNumSamples());
    result.clear();
    int out = 0;
    const RenderSink sink = [&](const juce::AudioBuffer<float>& src, int start, int n)
    {
        for (int c = 0; c < src.getNumChannels(); ++c)
            result.copyFrom(c, out, src, c, start, n);
        out += n;
        return true;
    };
    return renderProgramme(processor, source, blockSize, sink, {}, report);
}
