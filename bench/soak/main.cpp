// A day of varied programme through the processor in one go, as a session left running would see it:
// speech, music, silence, clipped and non-finite bursts, with preset, profile and mode changes and
// bypass between segments. Reports whether the meters still agree with libebur128 on the same audio,
// whether anything went non-finite, how the output true peak sits against the ceiling, the per-block
// processing time and the resident memory at start and end.
//   tidemark_soak [--hours H] [--seed N] [--block FRAMES] [--rate HZ]
// Exit status 0 when every check passed.
#include "BlockTimeHistogram.h"
#include "HalcyraTidemarkProcessor.h"
#include "SoakProgramme.h"

#include <ebur128.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Defaults describe a full day at 48 kHz in 10 ms blocks (480 / 48000). The same seed and settings
// give the same programme and the same draws for parameter changes.
struct Options
{
    double hours = 24.0;
    uint32_t seed = 1;
    int block = 480;
    double rate = 48000.0;
};

// Arguments are read as key and value pairs, so the loop steps by two. An unknown key ends the
// process with status 2, the same status as a value out of range.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--hours")
            o.hours = std::atof(value);
        else if (key == "--seed")
            o.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (key == "--block")
            o.block = std::atoi(value);
        else if (key == "--rate")
            o.rate = std::atof(value);
        else
        {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    // The negated comparisons also reject NaN, which would slip through "hours <= 0". Text that
    // atof or atoi cannot read becomes 0 and is refused here too, except for the seed, where 0 is
    // valid.
    if (!(o.hours > 0.0) || o.block < 1 || !(o.rate >= 8000.0))
    {
        std::fprintf(stderr, "usage: tidemark_soak [--hours H] [--seed N] [--block FRAMES] [--rate HZ]\n");
        std::exit(2);
    }
    return o;
}

// The first two fields of statm are total and resident size, counted in pages, so the page size
// turns them into bytes: 256 pages of 4096 bytes are 1 MB. If the file cannot be read, the result
// is 0.
double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The BS.1770-4 weighting by speaker role, for libebur128: fronts 1, LFE out, every other channel 1.41.
int ebur128ChannelFor(juce::AudioChannelSet::ChannelType type)
{
    using Set = juce::AudioChannelSet;
    if (type == Set::left)
        return EBUR128_LEFT;
    if (type == Set::right)
        return EBUR128_RIGHT;
    if (type == Set::centre)
        return EBUR128_CENTER;
    // Side, rear and height channels can share the left surround slot because the loudness sum
    // depends on a channel's weight, not its position.
    return type == Set::LFE ? EBUR128_UNUSED : EBUR128_LEFT_SURROUND;
}

// Splits the layout as ebur128ChannelFor does, except that left and right share one role. Height
// channels count as Surround.
SoakProgramme::Role roleFor(juce::AudioChannelSet::ChannelType type)
{
    using Set = juce::AudioChannelSet;
    if (type == Set::left || type == Set::right)
        return SoakProgramme::Role::Front;
    if (type == Set::centre)
        return SoakProgramme::Role::Centre;
    return type == Set::LFE ? SoakProgramme::Role::Lfe : SoakProgramme::Role::Surround;
}

// Zero, negative and NaN input all fail the comparison and give -240, so the result never becomes
// minus infinity for silence. 0.5 gives about -6.02.
double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -240.0; }

// Owns one libebur128 state from construction to destruction. Keep it to a single object: a copy
// would hold the same pointer and destroy the state twice.
struct Reference
{
    ebur128_state* state = nullptr;
    Reference(int channels, double rate, int mode, const juce::AudioChannelSet& layout)
    {
        // Histogram mode keeps the library's memory fixed. Without it the list of block energies
        // would grow with the hours and show up in the resident memory check.
        state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                             mode | EBUR128_MODE_HISTOGRAM);
        for (int c = 0; c < channels; ++c)
            ebur128_set_channel(state, static_cast<unsigned>(c), ebur128ChannelFor(layout.getTypeOfChannel(c)));
    }
    ~Reference() { ebur128_destroy(&state); }
    double integrated() const
    {
        // If the call leaves the value untouched, it stays minus infinity, and a finite plug-in
        // reading then cannot pass the tolerance against it.
        double v = -HUGE_VAL;
        ebur128_loudness_global(state, &v);
        return v;
    }
    double range() const
    {
        double v = 0.0;
        ebur128_loudness_range(state, &v);
        return v;
    }
};

// Changes a parameter the way a host's automation does, by its plain value.
bool setPlain(HalcyraTidemarkProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    const float normalised = parameter->convertTo0to1(plain);
    // A value already in place sends no notification and returns false. changeSettings relies on
    // this, since it writes the on/off switches and bypass at every segment and must count only
    // real changes.
    if (std::abs(parameter->getValue() - normalised) < 1e-7f)
        return false;
    parameter->setValueNotifyingHost(normalised);
    return true;
}

// Between segments: what a user or a host automation lane changes over a day.
bool changeSettings(HalcyraTidemarkProcessor& p, std::mt19937& random, long* counts)
{
    // All three helpers draw from the one generator in program order, and a draw for a value
    // happens only when its chance came up. Adding or moving a line below therefore shifts every
    // later setting for the same seed.
    auto chance = [&random](double probability) { return std::uniform_real_distribution<double>(0, 1)(random) < probability; };
    auto uniform = [&random](double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(random)); };
    // Yields a whole number from 0 to n - 1, used as the plain value of a choice or a switch:
    // pick(5) gives 0 to 4, pick(2) gives 0 or 1.
    auto pick = [&random](int n) { return static_cast<float>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    bool changed = false;
    // The first argument is the slot in counts, which needs ten entries. Related parameters share
    // a slot, such as 3 for leveler time, boost and cut, and the report prints the slots by these
    // numbers.
    auto note = [&](int which, bool did) { counts[which] += did ? 1 : 0; changed = changed || did; };
    namespace id = parameter_ids;
    // The chance is that of a draw, not of a change: one pick in five can hit the current preset,
    // and setPlain then reports nothing.
    if (chance(0.25)) note(0, setPlain(p, id::preset, pick(5)));
    if (chance(0.08)) note(1, setPlain(p, id::targetLufs, uniform(-30.0, -12.0)));
    if (chance(0.25)) note(2, setPlain(p, id::profile, pick(5)));
    if (chance(0.10)) note(3, setPlain(p, id::levelerTime, uniform(0.2, 10.0)));
    if (chance(0.05)) note(3, setPlain(p, id::maxBoost, uniform(0.0, 24.0)));
    if (chance(0.05)) note(3, setPlain(p, id::maxCut, uniform(0.0, 24.0)));
    if (chance(0.15)) note(4, setPlain(p, id::limiterMode, pick(2)));
    if (chance(0.15)) note(4, setPlain(p, id::detectionMode, pick(2)));
    if (chance(0.20)) note(5, setPlain(p, id::ceiling, uniform(-6.0, -0.1)));
    if (chance(0.15)) note(6, setPlain(p, id::deClip, pick(2)));
    if (chance(0.10)) note(7, setPlain(p, id::binauralGuard, pick(2)));
    if (chance(0.05)) note(7, setPlain(p, id::binauralLimitLufs, uniform(-30.0, -10.0)));
    // The switches and bypass are written every time, not only on a chance, so a stage that was
    // turned off comes back on at the next segment with 97% probability.
    note(8, setPlain(p, id::levelerOn, chance(0.03) ? 0.0f : 1.0f));
    note(8, setPlain(p, id::limiterOn, chance(0.03) ? 0.0f : 1.0f));
    note(9, setPlain(p, id::bypass, chance(0.05) ? 1.0f : 0.0f));
    p.syncPresetAndTarget(); // the processor's own timer body keeps preset and target consistent
    return changed;
}

// One NaN or infinity among the listed readings is enough for false, so a meter must show silence
// as a finite floor. A reading added to MeterReadings is only checked once it is listed here.
bool allFinite(const MeterReadings& m)
{
    const float values[] = {m.inMomentaryLufs, m.inShortTermLufs, m.inIntegratedLufs, m.inLoudnessRangeLu,
                            m.inTruePeakDbtp, m.outMomentaryLufs, m.outShortTermLufs, m.outIntegratedLufs,
                            m.outLoudnessRangeLu, m.outTruePeakDbtp, m.levelerGainDb, m.transientGainDb,
                            m.limiterGainDb, m.inPeakDbfs, m.outPeakDbfs, m.binauralIntegratedLufs,
                            m.binauralGapLu, m.binauralGuardGainDb};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}
} // namespace

// Sets up the processor as a host would, runs generation, processing and measurement block by
// block, then prints the report. Returns 0 when the checks pass, 1 when one fails and 2 when the
// options or the layout are refused.
int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser; // the processor owns a timer
    const auto layout = juce::AudioChannelSet::create7point1point4();
    const int channels = layout.size();

    // Declared after the JUCE initialiser so that it is destroyed first, while the message system
    // its timer needs still exists.
    HalcyraTidemarkProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    if (!processor.setBusesLayout(buses))
    {
        std::fprintf(stderr, "the processor refused 7.1.4\n");
        return 2;
    }
    // Layout, then rate and block size, then prepareToPlay: the processor must know its channels
    // and rate before it prepares for them.
    processor.setRateAndBufferSizeDetails(options.rate, options.block);
    processor.prepareToPlay(options.rate, options.block);

    // Roles are collected in buffer channel order, so channel c of the programme lands in channel
    // c of the layout.
    std::vector<SoakProgramme::Role> roles;
    for (int c = 0; c < channels; ++c)
        roles.push_back(roleFor(layout.getTypeOfChannel(c)));
    SoakProgramme programme(roles, options.rate, options.seed);
    // A generator of its own keeps the setting draws from disturbing the programme's random
    // sequence. Seed 1 gives 7920 here.
    std::mt19937 settingsRandom(options.seed * 7919u + 1u);

    Reference outputReference(channels, options.rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK,
                              layout);

    // One buffer serves both directions: the programme writes it and processBlock replaces the
    // content with the output.
    juce::AudioBuffer<float> buffer(channels, options.block);
    juce::MidiBuffer midi;
    std::vector<float> interleavedOut(static_cast<size_t>(channels * options.block));
    BlockTimeHistogram blockTimes;

    // 24 h at 48 kHz are 4,147,200,000 frames, more than a signed 32-bit integer holds, hence
    // 64-bit frame counts throughout.
    const auto totalFrames = static_cast<int64_t>(options.hours * 3600.0 * options.rate);
    const auto framesPerHour = static_cast<int64_t>(3600.0 * options.rate);
    const auto settleFrames = static_cast<int64_t>(options.rate); // 1 s after a change or bypass
    // segmentLeft at 0 makes the first pass start a segment, and lastChange at 0 treats the first
    // second of the run as a transition.
    int64_t frame = 0, segmentLeft = 0, lastChange = 0;
    long segmentsByKind[SoakProgramme::numKinds] = {};
    double secondsByKind[SoakProgramme::numKinds] = {};
    long changes[10] = {};
    long nonFiniteReadingBlocks = 0, nonFiniteOutputSamples = 0, nonFiniteInputSamples = 0;
    // The three counters are for excesses above 0, 0.5 and 1 dB and are nested: a block 1.2 dB
    // over counts in each of them.
    long steadyBlocks = 0, steadyBlocksOver[3] = {};
    // Steady blocks by limiter character (Transparent, Punch) and detector (Peak, RMS): the RMS detector
    // follows the signal's power, so peaks above the ceiling are its nature.
    long modeBlocks[2][2] = {}, modeOver[2][2] = {};
    double modeWorst[2][2] = {{-HUGE_VAL, -HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
    // Starting at minus infinity lets an excess below the ceiling, a negative number, become the
    // worst so far. It is printed as such if no block qualified.
    double worstSteadyExcess = -HUGE_VAL, worstTransitionExcess = -HUGE_VAL;
    double worstIntegratedGap = 0.0, worstRangeGap = 0.0;
    double rssStart = 0.0, rssPeak = 0.0;
    const auto wallStart = Clock::now();

    std::printf("soak: %.2f h of 7.1.4 at %.0f Hz in blocks of %d, seed %u\n", options.hours, options.rate,
                options.block, options.seed);
    std::fflush(stdout);

    // Compares the plug-in's output readings with the reference at the current frame and keeps the
    // largest gaps, which the report rows judge along with the final difference.
    auto checkpoint = [&](bool print) {
        const double ownI = processor.meters.outIntegratedLufs, refI = outputReference.integrated();
        const double ownLra = processor.meters.outLoudnessRangeLu, refLra = outputReference.range();
        const double ownInI = processor.meters.inIntegratedLufs, ownInLra = processor.meters.inLoudnessRangeLu;
        // std::max keeps its first argument when the gap is NaN, so the worst value is not
        // spoiled. A NaN reading from the plug-in is counted by allFinite instead.
        worstIntegratedGap = std::max(worstIntegratedGap, std::abs(ownI - refI));
        worstRangeGap = std::max(worstRangeGap, std::abs(ownLra - refLra));
        const double rss = residentMegabytes();
        rssPeak = std::max(rssPeak, rss);
        if (print)
        {
            const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
            std::printf("  %6.2f h  wall %7.1f min (%5.1fx)  out I %.2f / ref %.2f  LRA %.2f / %.2f  "
                        "(in I %.2f, LRA %.2f)  RSS %.1f MB\n",
                        static_cast<double>(frame) / (3600.0 * options.rate), wall / 60.0,
                        static_cast<double>(frame) / options.rate / wall, ownI, refI, ownLra, refLra, ownInI,
                        ownInLra, rss);
            std::fflush(stdout);
        }
    };

    // Only whole blocks are processed, so the run ends at the first multiple of the block size at
    // or past totalFrames.
    while (frame < totalFrames)
    {
        if (segmentLeft <= 0)
        {
            // Because a segment is a whole number of blocks, segmentLeft reaches exactly 0 and no
            // block mixes two segments.
            programme.startSegment(options.block);
            segmentLeft = programme.segmentFrames();
            const auto k = static_cast<size_t>(programme.kind());
            ++segmentsByKind[k];
            secondsByKind[k] += static_cast<double>(segmentLeft) / options.rate;
            // Only a parameter that really moved restarts the settling time. A new kind of
            // programme alone does not, so its onset is still judged as steady.
            if (changeSettings(processor, settingsRandom, changes))
                lastChange = frame;
        }
        // Taken after the changes and before the block, so the peak below is compared with the
        // ceiling requested for this block.
        const EngineSettings settings = processor.getEngineSettings();

        programme.fill(buffer.getArrayOfWritePointers(), options.block);
        // Counting must happen before processBlock, which overwrites the input.
        for (int c = 0; c < channels; ++c)
        {
            const float* in = buffer.getReadPointer(c);
            for (int i = 0; i < options.block; ++i)
                nonFiniteInputSamples += std::isfinite(in[i]) ? 0 : 1;
        }

        // The clock encloses processBlock alone. Generation, the finiteness scans and libebur128
        // count only towards the wall time.
        const auto t0 = Clock::now();
        processor.processBlock(buffer, midi);
        const auto t1 = Clock::now();
        blockTimes.add(std::chrono::duration<double, std::micro>(t1 - t0).count());

        if (!allFinite(processor.meters))
            ++nonFiniteReadingBlocks;
        for (int c = 0; c < channels; ++c)
        {
            const float* out = buffer.getReadPointer(c);
            for (int i = 0; i < options.block; ++i)
            {
                nonFiniteOutputSamples += std::isfinite(out[i]) ? 0 : 1;
                // libebur128 wants frames interleaved: with the 12 channels of 7.1.4, frame 2 of
                // channel 3 goes to index 2 * 12 + 3 = 27.
                interleavedOut[static_cast<size_t>(i * channels + c)] = out[i];
            }
        }
        // Must come before the peak query, because ebur128_prev_true_peak reports the peak of the
        // most recent call that added frames.
        ebur128_add_frames_float(outputReference.state, interleavedOut.data(), static_cast<size_t>(options.block));
        double blockPeak = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            double tp = 0.0;
            ebur128_prev_true_peak(outputReference.state, static_cast<unsigned>(c), &tp);
            blockPeak = std::max(blockPeak, tp);
        }
        // Blocks with no peak at all are left out, as their -240 dB would only swell the number of
        // steady blocks.
        if (settings.limiterOn && !settings.bypass && blockPeak > 0.0)
        {
            // Positive means above the ceiling: a peak of 0.9 is about -0.92 dB, which is 0.08 dB
            // over a ceiling of -1.
            const double excess = toDb(blockPeak) - settings.ceiling;
            // frame is still the block's first frame here. At 48 kHz a change at frame 0 makes the
            // block starting at 48000 the first steady one.
            if (frame - lastChange >= settleFrames)
            {
                ++steadyBlocks;
                worstSteadyExcess = std::max(worstSteadyExcess, excess);
                steadyBlocksOver[0] += excess > 0.0 ? 1 : 0;
                steadyBlocksOver[1] += excess > 0.5 ? 1 : 0;
                steadyBlocksOver[2] += excess > 1.0 ? 1 : 0;
                // The enum values serve directly as indices, so each must stay 0 or 1, in the
                // order of the names printed in the table.
                const auto m = static_cast<size_t>(settings.limiterMode), d = static_cast<size_t>(settings.detectionMode);
                ++modeBlocks[m][d];
                modeOver[m][d] += excess > 0.0 ? 1 : 0;
                modeWorst[m][d] = std::max(modeWorst[m][d], excess);
            }
            else
                worstTransitionExcess = std::max(worstTransitionExcess, excess);
        }

        frame += options.block;
        segmentLeft -= options.block;
        // Rounds a minute down to a whole block so that equality is met once. With blocks of 1024
        // at 48 kHz, 2,880,000 becomes 2812 * 1024 = 2,879,488.
        if (frame == 60 * static_cast<int64_t>(options.rate) / options.block * options.block)
            rssStart = residentMegabytes(); // after a minute: every buffer sized, every page touched
        // The remainder is smaller than a block only at the first block end at or past a full
        // hour, so a block size that does not divide the hour still gives one checkpoint. The end
        // of the run always gets one.
        if (frame % framesPerHour < options.block || frame >= totalFrames)
            checkpoint(true);
    }
    // A run too short to reach the minute mark takes its start value now, so its growth comes out
    // near zero.
    if (rssStart == 0.0)
        rssStart = residentMegabytes();
    const double rssEnd = residentMegabytes();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

    const double ownI = processor.meters.outIntegratedLufs, refI = outputReference.integrated();
    const double ownLra = processor.meters.outLoudnessRangeLu, refLra = outputReference.range();
    const double ownInI = processor.meters.inIntegratedLufs, ownInLra = processor.meters.inLoudnessRangeLu;
    const double integratedTolerance = 0.1, rangeTolerance = 0.2, rssTolerance = 1.0;
    const double median = blockTimes.percentile(0.5);

    std::printf("\n## Soak report\n\n");
    std::printf("Programme: %.2f h of 7.1.4 at %.0f Hz in blocks of %d (seed %u), %lu blocks, %.1f min wall "
                "(%.1fx real time, generation and libebur128 included)\n",
                options.hours, options.rate, options.block, options.seed,
                static_cast<unsigned long>(blockTimes.count()), wall / 60.0,
                static_cast<double>(frame) / options.rate / wall);
    std::printf("Segments:");
    // Relies on the Kind values running from 0 to numKinds - 1, the same numbers that indexed the
    // counters in the loop.
    for (int k = 0; k < SoakProgramme::numKinds; ++k)
        std::printf(" %s %ld (%.2f h)%s", SoakProgramme::nameOf(static_cast<SoakProgramme::Kind>(k)),
                    segmentsByKind[k], secondsByKind[k] / 3600.0, k + 1 < SoakProgramme::numKinds ? "," : "\n");
    std::printf("Changes between segments: preset %ld, target %ld, profile %ld, leveler time/limits %ld, "
                "limiter mode/detection %ld, ceiling %ld, de-clipper %ld, binaural guard %ld, "
                "leveler/limiter on-off %ld, bypass %ld\n",
                changes[0], changes[1], changes[2], changes[3], changes[4], changes[5], changes[6], changes[7],
                changes[8], changes[9]);
    std::printf("Non-finite input samples sent: %ld\n\n", nonFiniteInputSamples);

    bool pass = true;
    // Prints one table line and folds its result into pass. Both the final difference and the
    // worst hourly gap must be within tolerance, so a drift that recovers by the end still fails.
    auto row = [&pass](const char* what, double own, double ref, double tolerance, double worstAlong) {
        // The readings are floats on 0.1 LU steps: a difference of two steps must not fail on rounding.
        const bool ok = std::isfinite(own) && std::abs(own - ref) <= tolerance + 1e-4 && worstAlong <= tolerance + 1e-4;
        pass = pass && ok;
        std::printf("| %s | %.3f | %.3f | %+.3f | %.3f | %.2f | %s |\n", what, own, ref, own - ref, worstAlong,
                    tolerance, ok ? "pass" : "FAIL");
    };
    std::printf("| reading (end of run) | plug-in | libebur128 | difference | worst at hourly checks | tolerance | |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    row("output integrated (LUFS)", ownI, refI, integratedTolerance, worstIntegratedGap);
    row("output LRA (LU)", ownLra, refLra, rangeTolerance, worstRangeGap);
    std::printf("\n(The output meter models the output as the input's weighted power times the applied gain; "
                "libebur128 measures the actual output samples, in its histogram mode. The input meter, which "
                "reads the signal after the de-clipper, ended at %.2f LUFS integrated, %.2f LU LRA.)\n\n",
                ownInI, ownInLra);

    // Non-finite input is sent on purpose and only counted. A single non-finite output sample or
    // reading fails the run.
    const bool finite = nonFiniteReadingBlocks == 0 && nonFiniteOutputSamples == 0;
    pass = pass && finite;
    std::printf("Finiteness: blocks with a non-finite reading %ld, non-finite output samples %ld: %s\n",
                nonFiniteReadingBlocks, nonFiniteOutputSamples, finite ? "pass" : "FAIL");

    // The peak figures are for reading only and do not enter the verdict. The percentage falls
    // back to 0 when there were no steady blocks, which avoids dividing by zero.
    std::printf("Output true peak (libebur128, per block) against the ceiling, limiter on and not bypassed, "
                "1 s or more after a change: %ld blocks, worst %+.2f dB, above the ceiling %ld (%.4f%%), "
                "more than 0.5 dB above %ld, more than 1 dB above %ld; worst within 1 s of a change %+.2f dB; "
                "plug-in's own output true-peak hold %.2f dBTP\n",
                steadyBlocks, worstSteadyExcess, steadyBlocksOver[0],
                steadyBlocks ? 100.0 * static_cast<double>(steadyBlocksOver[0]) / static_cast<double>(steadyBlocks) : 0.0,
                steadyBlocksOver[1], steadyBlocksOver[2], worstTransitionExcess,
                static_cast<double>(processor.meters.outTruePeakDbtp));

    std::printf("| limiter mode | detection | steady blocks | worst above the ceiling (dB) | blocks above |\n"
                "|---|---|---|---|---|\n");
    // A combination that never occurred shows 0 blocks and minus infinity as its worst value.
    for (size_t m = 0; m < 2; ++m)
        for (size_t d = 0; d < 2; ++d)
            std::printf("| %s | %s | %ld | %+.2f | %ld |\n", m == 0 ? "Transparent" : "Punch", d == 0 ? "Peak" : "RMS",
                        modeBlocks[m][d], modeWorst[m][d], modeOver[m][d]);

    // The time one block lasts in microseconds: 480 frames at 48 kHz give 10000. Timing is
    // reported without affecting the verdict.
    const double budget = 1e6 * options.block / options.rate;
    std::printf("Per-block time: median %.1f us, 99th %.1f us, 99.99th %.1f us, max %.1f us; blocks over 10x the "
                "median %lu; over the real-time budget of a block (%.0f us) %lu\n",
                median, blockTimes.percentile(0.99), blockTimes.percentile(0.9999), blockTimes.maximum(),
                static_cast<unsigned long>(blockTimes.countAbove(10.0 * median)), budget,
                static_cast<unsigned long>(blockTimes.countAbove(budget)));
    // Only growth counts, so memory that shrank passes. The hourly peak is printed but not judged.
    const bool flat = rssEnd - rssStart <= rssTolerance;
    pass = pass && flat;
    std::printf("Resident memory: %.1f MB after the first minute, %.1f MB at the end, peak at the hourly checks "
                "%.1f MB (tolerance %.1f MB): %s\n",
                rssStart, rssEnd, rssPeak, rssTolerance, flat ? "pass" : "FAIL");
    std::printf("\nVerdict: %s\n", pass ? "pass" : "FAIL");
    return pass ? 0 : 1;
}
