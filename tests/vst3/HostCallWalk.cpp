// Random walks of host calls on the built VST3 module, through the raw VST3 interfaces: bus arrangements,
// setup at odd rates and block sizes, activation in any order, processing with random blocks, parameter
// changes at random offsets (values that are not numbers and out of range among them), states valid,
// truncated, damaged and random, through short-reading streams, controller queries with bad indices and
// junk strings, instances terminated and made again, or terminated and initialised again. Each seed walks
// in a process of its own, so a crash is a failure reported with its seed and step.
//
// Checked on the way: no crash, nothing thrown across the boundary, finite output, no heap call from the
// module in a protocol-correct process call, states loading back to themselves and damaged ones applied
// whole or not at all. Every so many steps a probe (a protocol-correct stretch on the same instance)
// checks the delay against the reported latency from the first sample on, bypassed or not, and the
// ceiling once the limiter has settled.
//
//   vst3_host_call_walk [--bundle PATH] [--first-seed N] [--seeds N] [--seconds S] [--steps N]
// runs seeds from the first one on until N seeds or S seconds are done; exit status 1 if any failed.
#include "AudioThreadAllocations.h"
#include "RawVst3Plugin.h"
#include "SeedWalks.h"

#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using Planar = std::vector<std::vector<float>>;

namespace
{
using seedwalks::Failed;
using seedwalks::Progress;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The first and last entries are drawn by uniform(0, 5) in arrangeBuses, here and in the table
// below, so adding or removing one means changing those bounds too.
const SpeakerArrangement supported[] = {SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::k51,
                                        SpeakerArr::k71CineSideFill, SpeakerArr::k71_2, SpeakerArr::k71_4};
const SpeakerArrangement unsupported[] = {SpeakerArr::k50, SpeakerArr::k40Music, SpeakerArr::k91_6,
                                          SpeakerArr::k70Music, SpeakerArr::kEmpty, SpeakerArr::k222};

// One plug-in instance together with the host's own record of it: active, processing, the layout,
// and the setup in force. Steps may call in any order, and processSomething compares the call it
// is about to make with this record to decide whether the strict heap check applies. A method that
// changes the plug-in must therefore keep the record in step.
class Walk
{
public:
    Walk(const std::string& bundle, uint32_t seed, Progress& progress) : bundlePath(bundle), random(seed), out(progress)
    {
        std::string error;
        module = rawvst3::Module::open(bundle, error);
        if (module == nullptr)
            throw Failed("cannot open the module: " + error);
        std::string whyNot;
        // Set up before the first instance is made. Without it processSomething would take its
        // unwatched branch and the heap check would silently pass, so a failure here ends the
        // walk.
        watching = audiothread::watchModule(TIDEMARK_VST3_MODULE_FILE, whyNot);
        if (!watching)
            throw Failed("cannot watch the module's heap calls: " + whyNot);
        makeInstance();
    }

    void step()
    {
        // One draw out of 100 picks the action: 45 process, 7 arrange buses, 6 set up, 7 activate
        // or deactivate, 4 switch processing, 9 round-trip a state, 8 damage one, 9 query the
        // controller, 1 make a new instance, 1 reinitialise and 3 probe. The bounds are
        // cumulative, so changing one share shifts its neighbour's.
        const int pick = uniform(0, 99);
        if (pick < 45)
            processSomething();
        else if (pick < 52)
            arrangeBuses();
        else if (pick < 58)
            setUp();
        else if (pick < 65)
            activate(uniform(0, 2) != 0);
        else if (pick < 69)
            setProcessing(uniform(0, 2) != 0);
        else if (pick < 78)
            stateRoundTrip();
        else if (pick < 86)
            damagedState();
        else if (pick < 95)
            queryController();
        else if (pick < 96)
            makeInstance();
        else if (pick < 97)
            reinitialise();
        else
            probe();
    }

private:
    // --- random values ---
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }
    bool chance(double p) { return unit() < p; }
    // Each special value has a 1 in 20 chance; draws of 6 to 19, 14 in 20, give an ordinary value
    // from 0 up to but not including 1.
    double hostValue()
    {
        const int k = uniform(0, 19);
        if (k == 0)
            return nan;
        if (k == 1)
            return k % 2 ? inf : -inf;
        if (k == 2)
            return -0.5;
        if (k == 3)
            return 1.7;
        if (k == 4)
            return 0.0;
        if (k == 5)
            return 1.0;
        return unit();
    }

    // Names the step in the shared progress record. check and walkOne put that name into their
    // messages, so a method sets it before touching the plug-in; otherwise a failure would be
    // blamed on the previous call.
    void call(const char* name) { seedwalks::call(out, name); }

    // Failure is thrown rather than returned, so the rest of the step is skipped and walkOne ends
    // the walk for this seed.
    void check(bool ok, const std::string& what)
    {
        if (!ok)
            throw Failed(std::string(out.call) + ": " + what);
    }

    // --- the instance and what the host knows about it ---
    void makeInstance()
    {
        call("terminate and create");
        // The old instance goes before the new one is created, so the two are never alive together
        // in this walk.
        plugin.reset();
        std::string error;
        plugin = rawvst3::Plugin::create(*module, error);
        check(plugin != nullptr, "no instance: " + error);
        // A new instance has had no setup, so both the setup in force and the pending one are
        // void. Until setUp succeeds and activate follows, or a probe does both, no process call
        // counts as protocol-correct.
        active = processing = setupOk = nextSetupOk = false;
        layoutChannels = 2;
        rate = 48000.0;
        maxBlock = 0;
        ids.clear();
        for (int32 i = 0; i < plugin->controller->getParameterCount(); ++i)
        {
            ParameterInfo info{};
            if (plugin->controller->getParameterInfo(i, info) == kResultOk)
            {
                ids.push_back(info.id);
                titles.push_back(rawvst3::toUtf8(info.title));
                // The host's bypass is recognised by its flag and not by its title, because the
                // plug-in also has a parameter of its own titled Bypass, which the probe drives
                // separately.
                if (info.flags & ParameterInfo::kIsBypass)
                    hostBypass = info.id;
            }
        }
        check(ids.size() >= 16, "fewer parameters than expected");
    }

    void reinitialise()
    {
        call("terminate and initialise again");
        // Processing stops before deactivation, and both come before the terminate, which is the
        // order VST3 asks of a host. The record is marked inactive afterwards, and activate reads
        // the layout again before any call can count as correct.
        plugin->processor->setProcessing(false);
        plugin->component->setActive(false);
        plugin->reinitialise(chance(0.7));
        active = processing = false;
    }

    // Skips the host bypass, so that asking for "Bypass" finds the plug-in's own switch. A missing
    // title fails the walk, which means a renamed parameter shows up in the probe at once.
    ParamID idOf(const char* title)
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (titles[i] == title && ids[i] != hostBypass)
                return ids[i];
        throw Failed(std::string("no parameter ") + title);
    }

    int channelsOfLayout()
    {
        SpeakerArrangement arrangement = 0;
        // Gives 0 when the plug-in names no output arrangement. processSomething then treats no
        // call as correct, and probe fails outright.
        if (plugin->processor->getBusArrangement(kOutput, 0, arrangement) != kResultOk)
            return 0;
        return SpeakerArr::getChannelCount(arrangement);
    }

    void arrangeBuses()
    {
        call("setBusArrangements");
        // Input comes from the supported table 7 times in 10, and the output usually equals it.
        // Mixed pairs may be accepted or refused; the only demand is that an accepted pair is the
        // one reported afterwards.
        SpeakerArrangement in = chance(0.7) ? supported[uniform(0, 5)] : unsupported[uniform(0, 5)];
        SpeakerArrangement outArr = chance(0.85) ? in : supported[uniform(0, 5)];
        SpeakerArrangement two[] = {in, in};
        tresult result;
        // Shape 0 offers two inputs for one output, shape 1 offers no output, and the other 8 in
        // 10 offer one of each. The comparison with the arrangement in force is made for those
        // last ones only, since shape 1 has no output to compare.
        const int shape = uniform(0, 9);
        if (shape == 0)
            result = plugin->processor->setBusArrangements(two, 2, &outArr, 1);
        else if (shape == 1)
            result = plugin->processor->setBusArrangements(&in, 1, nullptr, 0);
        else
            result = plugin->processor->setBusArrangements(&in, 1, &outArr, 1);
        if (shape == 0)
            check(result == kResultFalse, "two input arrangements taken");
        if (active)
            check(result == kResultFalse, "a new arrangement taken while active");
        if (result == kResultTrue && shape > 1)
        {
            SpeakerArrangement nowIn = 0, nowOut = 0;
            plugin->processor->getBusArrangement(kInput, 0, nowIn);
            plugin->processor->getBusArrangement(kOutput, 0, nowOut);
            check(nowIn == in && nowOut == outArr, "an arrangement answered as taken is not the one in force");
        }
        // Read back whether the request was taken or refused, because the buffers for the next
        // process call are sized by what the plug-in now reports, not by what was asked.
        layoutChannels = channelsOfLayout();
    }

    void setUp()
    {
        call("setupProcessing");
        static const double rates[] = {44100, 48000, 88200, 96000, 176400, 192000, 384000, 8000, 22050, 11025.5,
                                       1, 0, -48000, 1e7, nan};
        static const int32 blocks[] = {1, 2, 17, 64, 100, 256, 511, 512, 1024, 4096, 8192, 0, -5};
        // The first seven rates and first eleven block sizes are ordinary ones and are used at
        // least 9 times in 10. Otherwise the whole table is open, including zero, negative and
        // not-a-number entries.
        const double r = rates[uniform(0, chance(0.9) ? 6 : 14)];
        const int32 b = blocks[uniform(0, chance(0.9) ? 10 : 12)];
        const tresult result = plugin->setup(r, b);
        // The setup is taken now and used at the next activation; one while active is out of protocol.
        if (result == kResultOk)
        {
            // An accepted setup is not enough to hold the plug-in to the strict checks: the rate
            // must also be finite, above 0 and at most 384000, with a positive block size. A
            // refused setup leaves the earlier pending values as they were.
            nextSetupOk = r > 0 && std::isfinite(r) && r <= 384000 && b > 0;
            nextRate = r;
            nextMaxBlock = b;
        }
        // After a setup during activity it is unclear which one applies, so calls stop counting as
        // correct until the next activation.
        if (active)
            setupOk = false;
    }

    void activate(bool on)
    {
        call(on ? "setActive(true)" : "setActive(false)");
        plugin->component->setActive(on);
        active = on;
        layoutChannels = channelsOfLayout();
        if (on)
        {
            // The pending setup becomes the one in force only here. Deactivation leaves these
            // values alone, since the active flag already rules out correct calls.
            setupOk = nextSetupOk;
            rate = nextRate;
            maxBlock = nextMaxBlock;
        }
        if (on && setupOk)
        {
            // The expected delay is 2 ms in samples, rounded and at least 1, plus 141. At 48000 Hz
            // that is 96 + 141 = 237; at 44100 Hz, 88.2 rounds to 88 and gives 229; at 1 Hz the
            // floor applies and gives 142. A change to the plug-in's latency has to be made here
            // too.
            const auto expected = static_cast<uint32>(std::max<long long>(1, std::llround(rate * 0.002)) + 13 + 128);
            check(plugin->latency() == expected, "latency " + std::to_string(plugin->latency()) + " at " +
                                                     std::to_string(rate) + " Hz, not " + std::to_string(expected));
        }
    }

    void setProcessing(bool on)
    {
        call(on ? "setProcessing(true)" : "setProcessing(false)");
        plugin->processor->setProcessing(on);
        processing = on;
    }

    // --- processing ---
    void fill(Planar& x, int channels, int n)
    {
        x.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(std::max(n, 0))));
        // Kind 0 is silence, kind 1 is sparse impulses on about 1 sample in 100, and the other
        // four are noise. The level is drawn evenly in decibels, so quiet signals come up as often
        // as loud ones: a draw of 0.5 gives -30 dB, an amplitude of about 0.032.
        const int kind = uniform(0, 5);
        const float amplitude = static_cast<float>(std::pow(10.0, (unit() * 84.0 - 72.0) / 20.0)); // -72..+12 dBFS
        std::uniform_real_distribution<float> d(-amplitude, amplitude);
        for (auto& ch : x)
            for (auto& v : ch)
                v = kind == 0 ? 0.0f : kind == 1 ? (chance(0.01) ? amplitude : 0.0f) : d(random);
        if (chance(0.03) && n > 0 && channels > 0)
        {
            // A single bad sample in one channel is enough to poison filter or gain state, and the
            // damage may only show blocks later. The finite-output check in processSomething runs
            // on every call, so it would catch that as well.
            const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), 1e30f, 1e-42f};
            x[static_cast<size_t>(uniform(0, channels - 1))][static_cast<size_t>(uniform(0, n - 1))] = bad[uniform(0, 4)];
        }
    }

    void randomChanges(int n)
    {
        changes.clear();
        const int count = uniform(0, 3);
        for (int k = 0; k < count; ++k)
        {
            const ParamID id = chance(0.1) ? hostBypass : ids[static_cast<size_t>(uniform(0, static_cast<int>(ids.size()) - 1))];
            const int points = uniform(1, 3);
            // Offsets are drawn independently, so points for one parameter can arrive out of order
            // or share an offset, and the same parameter can be picked twice in a block.
            for (int p = 0; p < points; ++p)
            {
                int offset = n > 0 ? uniform(0, n - 1) : 0;
                // Now and then an offset lies outside the block: before its start, or 13 samples
                // past its end. For a block of 64 that is -7 or 77.
                if (chance(0.05))
                    offset = chance(0.5) ? -7 : n + 13;
                changes.add(id, offset, hostValue());
            }
        }
        if (chance(0.02))
            changes.add(0x7ffffff0u, 0, 0.5); // no such parameter
    }

    void processSomething()
    {
        call("process");
        const bool protocol = chance(0.9);
        int channels = layoutChannels;
        int n = maxBlock > 0 ? uniform(0, maxBlock) : uniform(0, 600);
        // Lands on or within 3 samples of a multiple of 64, from 61 to 451, to reach the edges of
        // any internal chunking; the minimum keeps it within the agreed block size.
        if (chance(0.3) && maxBlock > 0)
            n = std::min(maxBlock, uniform(1, 7) * 64 + uniform(-3, 3));
        if (!protocol)
        {
            // Reaches past the agreed maximum: with a maximum of 512, up to 1034 samples.
            if (chance(0.5))
                n = uniform(0, std::max(1, maxBlock) * 2 + 10);
            if (chance(0.3))
                channels = uniform(0, 12);
        }
        n = std::max(n, 0);
        fill(input, channels, n);
        randomChanges(n);
        // Judged from the actual call and not from the protocol flag, because a call drawn as
        // improper may still happen to be proper. An empty block counts as correct.
        const bool correct = active && processing && setupOk && n <= maxBlock && channels == layoutChannels && channels > 0;
        ++out.processCalls;
        if (correct)
            ++out.protocolProcessCalls;
        if (correct && watching)
        {
            audiothread::resetCounts();
            {
                // Counting is armed for the process call alone. Input and changes are filled
                // before it and the message is built after it, so the test's own preparation stays
                // outside the count.
                audiothread::Armed armed;
                plugin->process(input, output, n, &changes);
            }
            const auto counted = audiothread::counts();
            check(counted.module == 0, std::to_string(counted.module) + " heap calls from the module in a protocol-correct process call:\n" +
                                           audiothread::whereModuleCalled());
        }
        else
        {
            plugin->process(input, output, n, &changes);
        }
        // Required of improper calls too, and of blocks with bad input samples or parameter
        // values.
        for (const auto& ch : output)
            for (float s : ch)
                check(std::isfinite(s), "output not finite");
    }

    // --- states ---
    void stateRoundTrip()
    {
        call("getState, setState");
        const auto state = plugin->getState();
        check(!state.empty(), "no state");
        const int32 limit = chance(0.5) ? 0 : uniform(1, 300);
        const tresult result = plugin->setState(state, limit);
        check(result == kResultOk, "own state refused (read limit " + std::to_string(limit) + ")");
        check(plugin->getState() == state, "own state does not load back to itself (read limit " + std::to_string(limit) + ")");
        // Kept only once it has passed. Later steps may move parameters away from it, so
        // damagedState starts from a state that often differs from the current one, and a partly
        // applied load becomes visible.
        saved = state;
    }

    void damagedState()
    {
        call("setState damaged");
        const auto before = plugin->getState();
        std::vector<uint8_t> damaged = saved.empty() ? before : saved;
        const int kind = uniform(0, 5);
        bool keepsTail = false;
        if (kind == 0 && !damaged.empty())
        {
            // The new length is at most one less than the old, so something is always cut off,
            // possibly everything.
            damaged.resize(static_cast<size_t>(uniform(0, static_cast<int>(damaged.size()) - 1)));
        }
        else if (kind == 1)
        {
            const int flips = uniform(1, 3);
            // Two flips can hit the same bit and cancel out. The state is then intact and loads
            // normally, which the checks below accept.
            for (int k = 0; k < flips && !damaged.empty(); ++k)
                damaged[static_cast<size_t>(uniform(0, static_cast<int>(damaged.size()) - 1))] ^= static_cast<uint8_t>(1 << uniform(0, 7));
        }
        else if (kind == 2 && damaged.size() > 31)
        {
            // The private section's size.
            const size_t at = damaged.size() - 15 - 8;
            // One of the eight bytes that sit just ahead of the last 15 is overwritten. In a
            // 100-byte state these are bytes 77 to 84.
            damaged[at + static_cast<size_t>(uniform(0, 7))] = static_cast<uint8_t>(uniform(0, 255));
        }
        else if (kind == 3)
        {
            damaged.assign(static_cast<size_t>(uniform(0, 2000)), 0);
            for (auto& b : damaged)
                b = static_cast<uint8_t>(uniform(0, 255));
            if (damaged.size() > 8 && chance(0.5))
                std::memcpy(damaged.data(), "VC2!", 4);
        }
        else if (kind == 4 && damaged.size() > 40)
        {
            // Damage inside the XML only.
            damaged[static_cast<size_t>(uniform(8, static_cast<int>(damaged.size()) - 60))] = static_cast<uint8_t>(uniform(0, 255));
            // The byte written lies well ahead of the last 40, so those are still the undamaged
            // ones and can be compared with the tail of what is read back.
            keepsTail = true;
        }
        else
        {
            // Also reached by kinds 0, 2 and 4 when the state is too short for them, so each step
            // damages something.
            for (int k = uniform(1, 50); k > 0; --k)
                damaged.push_back(static_cast<uint8_t>(uniform(0, 255)));
        }
        const int32 limit = chance(0.5) ? 0 : uniform(1, 300);
        // The result is ignored on purpose: refusing and accepting are both allowed, and the state
        // read back tells which one happened.
        plugin->setState(damaged, limit);
        const auto after = plugin->getState();
        // Unchanged means refused, or loaded with the same outcome; either way nothing was half
        // applied.
        if (after == before)
            return;
        // Taken: whole (its host bypass with it), and what it left loads back to itself.
        if (keepsTail)
            check(std::equal(damaged.end() - 40, damaged.end(), after.end() - 40), "a damaged state applied without its host bypass");
        check(plugin->setState(after) == kResultOk && plugin->getState() == after,
              "what a damaged state left does not load back to itself");
    }

    // --- controller queries ---
    void queryController()
    {
        call("controller query");
        auto* c = plugin->controller;
        const int count = c->getParameterCount();
        const int32 indices[] = {-1, count, count + 5, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min(),
                                 uniform(0, std::max(0, count - 1))};
        ParameterInfo info{};
        c->getParameterInfo(indices[uniform(0, 5)], info);
        const ParamID id = chance(0.85) ? ids[static_cast<size_t>(uniform(0, static_cast<int>(ids.size()) - 1))]
                                        : static_cast<ParamID>(uniform(0, std::numeric_limits<int>::max()));
        // A random id can still match a real parameter, so it is looked up. The range check after
        // setParamNormalized is made only for ids that exist.
        const bool known = std::find(ids.begin(), ids.end(), id) != ids.end();
        String128 text{};
        c->getParamStringByValue(id, hostValue(), text);
        static const char16_t* junk[] = {u"nan", u"NaN dB", u"inf", u"-inf LUFS", u"1e999", u"-1e999", u"", u"  ",
                                         u"\u00ff\u1234", u"0x7f", u"-23.4 LUFS", u"On", u"Custom", u"12345678901234567890"};
        std::u16string s = junk[uniform(0, 13)];
        if (chance(0.2))
            for (int k = uniform(1, 40); k > 0; --k)
                s.push_back(static_cast<char16_t>(uniform(1, 0xd7ff)));
        ParamValue v = 0.5;
        // Refusing the text is fine. Accepting it promises a normalised value, so texts such as
        // "nan" or "1e999" must not come through as something outside 0 to 1.
        if (c->getParamValueByString(id, reinterpret_cast<TChar*>(s.data()), v) == kResultOk)
            check(std::isfinite(v) && v >= 0.0 && v <= 1.0, "getParamValueByString answered " + std::to_string(v));
        if (chance(0.3))
        {
            call("setParamNormalized");
            c->setParamNormalized(id, hostValue());
            if (known)
            {
                const double now = c->getParamNormalized(id);
                check(std::isfinite(now) && now >= 0.0 && now <= 1.0, "parameter reads " + std::to_string(now));
            }
        }
        c->normalizedParamToPlain(id, hostValue());
        c->plainParamToNormalized(id, hostValue());
        FUnknownPtr<IUnitInfo> units(c);
        if (units)
        {
            UnitInfo unit{};
            units->getUnitInfo(uniform(-2, 3), unit);
            ProgramListInfo list{};
            units->getProgramListInfo(uniform(-2, 3), list);
            units->getProgramName(uniform(-2, 3) == 0 ? list.id : static_cast<ProgramListID>(uniform(-5, 5)), uniform(-3, 3), text);
        }
        BusInfo bus{};
        plugin->component->getBusInfo(uniform(0, 1) ? kAudio : kEvent, uniform(0, 1) ? kInput : kOutput, uniform(-2, 2), bus);
        SpeakerArrangement arrangement = 0;
        plugin->processor->getBusArrangement(uniform(0, 1) ? kInput : kOutput, uniform(-2, 2), arrangement);
        plugin->processor->getTailSamples();
        plugin->processor->getLatencySamples();
    }

    // --- probes: protocol-correct stretches whose output is known ---
    void probe()
    {
        call("probe");
        // Whatever state the walk left, the instance is stopped first, since setup belongs to the
        // inactive state. The calls are made directly, so the record is updated by hand below,
        // pending values included; otherwise the next activate would bring back an older setup.
        plugin->processor->setProcessing(false);
        plugin->component->setActive(false);
        static const double rates[] = {44100, 48000, 88200, 96000, 192000};
        rate = rates[uniform(0, 4)];
        maxBlock = 512;
        setupOk = nextSetupOk = plugin->setup(rate, maxBlock) == kResultOk;
        nextRate = rate;
        nextMaxBlock = maxBlock;
        check(setupOk, "setupProcessing refused");
        layoutChannels = channelsOfLayout();
        check(layoutChannels > 0, "no layout");
        plugin->component->setActive(true);
        plugin->processor->setProcessing(true);
        active = processing = true;
        const size_t latency = plugin->latency();
        const bool limiting = chance(0.5);
        // Bypass is tried only when not limiting, because a bypassed signal would rightly go over
        // the ceiling. The two bypasses are drawn separately, so all four combinations occur.
        const bool bypassedByHost = !limiting && chance(0.5), bypassedOwn = !limiting && chance(0.5);
        const double ceilingNormalised = unit();
        // Half a second beyond the latency. At 48000 Hz that is 237 + 24000 = 24237 samples, sent
        // as 47 blocks of 512 and a last one of 173.
        const size_t n = latency + static_cast<size_t>(0.5 * rate);
        Planar x(static_cast<size_t>(layoutChannels), std::vector<float>(n));
        std::uniform_real_distribution<float> d(limiting ? -4.0f : -0.5f, limiting ? 4.0f : 0.5f);
        for (auto& ch : x)
            for (auto& v : ch)
                v = d(random);
        Planar y(x.size());
        for (size_t start = 0; start < n; start += 512)
        {
            const int len = static_cast<int>(std::min<size_t>(512, n - start));
            Planar block(x.size());
            for (size_t c = 0; c < x.size(); ++c)
                block[c].assign(x[c].begin() + static_cast<long>(start), x[c].begin() + static_cast<long>(start + static_cast<size_t>(len)));
            changes.clear();
            // All switches are set at the first sample of the first block, overriding whatever
            // earlier steps or loaded states left in the parameters.
            if (start == 0)
            {
                changes.add(idOf("Leveler On"), 0, limiting ? 1.0 : 0.0);
                changes.add(idOf("Limiter On"), 0, limiting ? 1.0 : 0.0);
                changes.add(idOf("Binaural Guard"), 0, 0.0);
                changes.add(idOf("Bypass"), 0, bypassedOwn ? 1.0 : 0.0);
                changes.add(hostBypass, 0, bypassedByHost ? 1.0 : 0.0);
                changes.add(idOf("True Peak Ceiling"), 0, ceilingNormalised);
            }
            plugin->process(block, output, len, &changes);
            ++out.processCalls;
            ++out.protocolProcessCalls;
            for (size_t c = 0; c < x.size(); ++c)
                y[c].insert(y[c].end(), output[c].begin(), output[c].end());
        }
        // These samples must be exactly zero, so activation has to clear delay lines that still
        // hold audio from earlier steps.
        for (size_t c = 0; c < y.size(); ++c)
            for (size_t i = 0; i < latency; ++i)
                check(y[c][i] == 0.0f, "output before the reported latency at " + std::to_string(rate) + " Hz, sample " + std::to_string(i));
        // Leaves 0.2 s after the latency for parameter changes and gain to settle. At 48000 Hz
        // comparison starts at sample 9837.
        const size_t settled = latency + static_cast<size_t>(0.2 * rate);
        if (limiting)
        {
            // The ceiling's own step is 0.1 dB; a 4x true-peak detector lets noise through up to ~0.4 dB over.
            const double ceilingDb = -6.0 + 5.9 * ceilingNormalised;
            float peak = 0.0f;
            for (const auto& ch : y)
                for (size_t i = settled; i < n; ++i)
                    peak = std::max(peak, std::abs(ch[i]));
            check(20.0 * std::log10(peak) <= ceilingDb + 0.6,
                  "peak " + std::to_string(20.0 * std::log10(peak)) + " dBFS over a ceiling of " + std::to_string(ceilingDb));
        }
        else
        {
            for (size_t c = 0; c < y.size(); ++c)
                for (size_t i = settled; i < n; ++i)
                    check(std::abs(y[c][i] - x[c][i - latency]) <= 1e-6f * std::abs(x[c][i - latency]) + 1e-30f,
                          "output not the input late by the latency (" + std::to_string(latency) + ") at " + std::to_string(rate) +
                              " Hz, bypassed by host " + std::to_string(bypassedByHost) + ", own " + std::to_string(bypassedOwn));
        }
    }

    std::string bundlePath;
    // The single source of randomness, so a seed repeats its walk. Adding, removing or reordering
    // a draw changes every later step for the same seed, and the standard distributions may differ
    // between library implementations.
    std::mt19937 random;
    Progress& out;
    // Declared before the plug-in so that it is destroyed after it; the instance's code lives in
    // the module and must still be loaded while it is torn down.
    std::unique_ptr<rawvst3::Module> module;
    std::unique_ptr<rawvst3::Plugin> plugin;
    bool watching = false;
    bool active = false, processing = false, setupOk = false;
    int layoutChannels = 2;
    double rate = 48000.0;
    int32 maxBlock = 0;
    bool nextSetupOk = false;
    double nextRate = 48000.0;
    int32 nextMaxBlock = 0;
    std::vector<ParamID> ids;
    std::vector<std::string> titles;
    ParamID hostBypass = 0;
    std::vector<uint8_t> saved;
    rawvst3::ParameterChanges changes{64, 8};
    Planar input, output;
};

int walkOne(const std::string& bundle, uint32_t seed, int64_t steps, Progress& progress)
{
    // What failed is written while the walk is still there: its destructor makes calls of its own.
    const auto fail = [&progress](const char* what) {
        std::snprintf(progress.failure, sizeof(progress.failure), "%s: threw across the boundary: %s", progress.call, what);
        return 1;
    };
    try
    {
        Walk walk(bundle, seed, progress);
        // The counter lives in the progress record and not in a local, so the step reached is
        // known outside the walk.
        for (progress.step = 0; progress.step < steps; ++progress.step)
        {
            try
            {
                // The handlers around this call sit inside the walk's scope, so the failure text
                // is stored before unwinding destroys the walk. The outer ones serve the
                // constructor, where no walk exists yet.
                walk.step();
            }
            catch (const Failed& f)
            {
                std::snprintf(progress.failure, sizeof(progress.failure), "%s", f.what());
                return 1;
            }
            catch (const std::exception& e)
            {
                return fail(e.what());
            }
            catch (...)
            {
                return fail("(not a std::exception)");
            }
        }
    }
    catch (const Failed& f)
    {
        std::snprintf(progress.failure, sizeof(progress.failure), "%s", f.what());
        return 1;
    }
    catch (const std::exception& e)
    {
        return fail(e.what());
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    return seedwalks::run(argc, argv, TIDEMARK_VST3_BUNDLE, "TIDEMARK_VST3_BUNDLE", walkOne);
}
