// Host calls that once crashed hosts or misled them, made on the built VST3 module through the raw VST3
// interfaces, as a host makes them: damaged and short-read states, bad indices and junk strings, bus
// arrangements out of range, processing out of protocol, the host's bypass, the first samples at high
// rates, values that are not numbers, and states that must load back to themselves.
#include "RawVst3Plugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using Planar = std::vector<std::vector<float>>;

namespace
{
rawvst3::Module& module()
{
    static std::unique_ptr<rawvst3::Module> m = [] {
        // TIDEMARK_VST3_BUNDLE in the environment names another copy of the bundle (an installed one).
        const char* other = std::getenv("TIDEMARK_VST3_BUNDLE");
        const std::string bundle = other != nullptr && *other != '\0' ? other : TIDEMARK_VST3_BUNDLE;
        std::string error;
        auto opened = rawvst3::Module::open(bundle, error);
        if (opened == nullptr)
            ADD_FAILURE() << "cannot open " << bundle << ": " << error;
        return opened;
    }();
    return *m;
}

std::unique_ptr<rawvst3::Plugin> instance()
{
    std::string error;
    auto p = rawvst3::Plugin::create(module(), error);
    EXPECT_NE(p, nullptr) << error;
    return p;
}

ParamID idOf(rawvst3::Plugin& p, const char16_t* title)
{
    ParamID id = 0;
    EXPECT_TRUE(p.findParameter(title, id)) << "no parameter titled as asked";
    return id;
}

ParamID hostBypassOf(rawvst3::Plugin& p)
{
    ParamID id = 0;
    EXPECT_TRUE(p.findHostBypass(id));
    return id;
}

// Sets parameters through the process call, as automation does: one empty block carrying the changes.
void send(rawvst3::Plugin& p, int channels, const std::vector<std::pair<ParamID, double>>& values)
{
    rawvst3::ParameterChanges changes;
    for (const auto& [id, v] : values)
        changes.add(id, 0, v);
    Planar out;
    p.process(Planar(static_cast<size_t>(channels), std::vector<float>(64, 0.0f)), out, 64, &changes);
}

// Runs the planar input through in blocks; the changes (if any) ride on the first block.
Planar run(rawvst3::Plugin& p, const Planar& input, int block, rawvst3::ParameterChanges* first = nullptr)
{
    const size_t n = input[0].size();
    Planar output(input.size());
    Planar in(input.size()), out;
    for (size_t start = 0; start < n; start += static_cast<size_t>(block))
    {
        const size_t len = std::min(n - start, static_cast<size_t>(block));
        for (size_t c = 0; c < input.size(); ++c)
            in[c].assign(input[c].begin() + static_cast<long>(start), input[c].begin() + static_cast<long>(start + len));
        p.process(in, out, static_cast<int32>(len), start == 0 ? first : nullptr);
        for (size_t c = 0; c < input.size(); ++c)
            output[c].insert(output[c].end(), out[c].begin(), out[c].end());
    }
    return output;
}

Planar noise(size_t channels, size_t samples, float amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    Planar x(channels, std::vector<float>(samples));
    for (auto& ch : x)
        for (auto& v : ch)
            v = d(random);
    return x;
}

Planar sine(size_t channels, size_t samples, double rate, double hz, float amplitude)
{
    Planar x(channels, std::vector<float>(samples));
    for (size_t i = 0; i < samples; ++i)
        for (auto& ch : x)
            ch[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return x;
}

// A state that differs from a fresh instance's in its parameters and its host bypass.
std::vector<uint8_t> otherState()
{
    auto p = instance();
    p->start(48000.0, 512);
    send(*p, 2, {{idOf(*p, u"Target LUFS"), 0.7}, {idOf(*p, u"Max Cut"), 0.25}, {hostBypassOf(*p), 1.0}});
    p->stop();
    return p->getState();
}

// Where the eight-byte size of JUCE's private section sits: in front of the identifier at the end.
size_t privateSizeOffset(const std::vector<uint8_t>& state)
{
    return state.size() - std::strlen("JUCEPrivateData") - 8;
}

void waitForTimerTicks()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
}
} // namespace

TEST(Vst3HostCalls, DamagedPrivateSectionSizeChangesNothing)
{
    const auto good = otherState();
    const size_t at = privateSizeOffset(good);
    uint64_t stored = 0;
    std::memcpy(&stored, good.data() + at, 8);
    ASSERT_GT(stored, 0u);
    ASSERT_LT(stored, 64u);
    const uint64_t sizes[] = {~0ull, 1ull << 40, good.size(), good.size() - 23, good.size() - 31, stored + 1,
                              stored - 1, 0x8000000000000000ull};
    for (uint64_t size : sizes)
    {
        SCOPED_TRACE(size);
        auto p = instance();
        const auto before = p->getState();
        auto damaged = good;
        std::memcpy(damaged.data() + at, &size, 8);
        EXPECT_NE(p->setState(damaged), kResultOk);
        EXPECT_EQ(p->getState(), before);
    }
}

TEST(Vst3HostCalls, QueriesWithBadIndicesAndJunkAreRefused)
{
    auto p = instance();
    const int32 count = p->controller->getParameterCount();
    ASSERT_GT(count, 15);
    for (int32 index : {-1, count, count + 1, INT_MAX, INT_MIN})
    {
        ParameterInfo info{};
        EXPECT_EQ(p->controller->getParameterInfo(index, info), kResultFalse) << index;
    }
    const ParamID unknown = 0x7ffffffe;
    String128 text{};
    EXPECT_NE(p->controller->getParamStringByValue(unknown, 0.5, text), kResultOk);
    const std::u16string junk = u"\u00ff\u1234 not a value";
    ParamValue v = 0;
    EXPECT_NE(p->controller->getParamValueByString(unknown, const_cast<TChar*>(reinterpret_cast<const TChar*>(junk.c_str())), v),
              kResultOk);
    EXPECT_EQ(p->controller->getParamNormalized(unknown), 0.0);
    EXPECT_NE(p->controller->setParamNormalized(unknown, 0.5), kResultOk);
    BusInfo bus{};
    EXPECT_EQ(p->component->getBusInfo(kAudio, kInput, 1, bus), kResultFalse);
    EXPECT_EQ(p->component->getBusInfo(kAudio, kOutput, -1, bus), kResultFalse);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(p->processor->getBusArrangement(kInput, 3, arrangement), kResultFalse);
    EXPECT_EQ(p->processor->getBusArrangement(kOutput, -2, arrangement), kResultFalse);
    FUnknownPtr<IUnitInfo> units(p->controller);
    ASSERT_NE(units, nullptr);
    UnitInfo unit{};
    EXPECT_EQ(units->getUnitInfo(-1, unit), kResultFalse);
    EXPECT_EQ(units->getUnitInfo(units->getUnitCount(), unit), kResultFalse);
    ProgramListInfo list{};
    EXPECT_EQ(units->getProgramListInfo(7, list), kResultFalse);
    EXPECT_EQ(units->getProgramName(list.id, -3, text), kResultFalse);
}

TEST(Vst3HostCalls, ProcessOutsideItsPreparationIsSilent)
{
    auto p = instance();
    ASSERT_EQ(p->setLayout(SpeakerArr::kMono), kResultOk);
    ASSERT_TRUE(p->start(48000.0, 512));
    p->stop();
    // Widened while inactive, then processed without activation: the buffers were sized for mono.
    ASSERT_EQ(p->setLayout(SpeakerArr::k71_4), kResultOk);
    Planar out;
    const auto loud = noise(12, 512, 4.0f, 1);
    p->process(loud, out, 512);
    for (const auto& ch : out)
        for (float s : ch)
            ASSERT_EQ(s, 0.0f);
    // A block longer than the one set up for, while active.
    ASSERT_TRUE(p->start(48000.0, 256));
    p->process(noise(12, 4096, 4.0f, 2), out, 4096);
    for (const auto& ch : out)
        for (float s : ch)
            ASSERT_EQ(s, 0.0f);
    // And then it works as set up: with both loops off the output is the input late by the latency.
    send(*p, 12, {{idOf(*p, u"Leveler On"), 0.0}, {idOf(*p, u"Limiter On"), 0.0}});
    p->stop();
    ASSERT_TRUE(p->start(48000.0, 256));
    ASSERT_EQ(p->latency(), 237u);
    const auto in = noise(12, 2048, 0.5f, 3);
    const auto processed = run(*p, in, 256);
    for (size_t c = 0; c < 12; ++c)
        for (size_t i = 237; i < 2048; ++i)
            ASSERT_EQ(processed[c][i], in[c][i - 237]) << c << " " << i;
}

TEST(Vst3HostCalls, StatesLoadThroughShortReads)
{
    const auto state = otherState();
    for (int32 limit : {1, 7, 64, 1000})
    {
        SCOPED_TRACE(limit);
        auto p = instance();
        EXPECT_EQ(p->setState(state, limit), kResultOk);
        EXPECT_EQ(p->getState(), state);
    }
}

// The host's bypass and the plug-in's own "bypass", switched at the same block boundaries on two
// instances fed the same programme: the same output, sample for sample, and once settled the input late
// by exactly the reported latency.
TEST(Vst3HostCalls, HostBypassIsThePluginsOwnBypass)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        auto host = instance();
        auto own = instance();
        ASSERT_TRUE(host->start(rate, 512));
        ASSERT_TRUE(own->start(rate, 512));
        const size_t latency = host->latency();
        ASSERT_EQ(own->latency(), latency);
        const ParamID hostBypass = hostBypassOf(*host), ownBypass = idOf(*own, u"Bypass");
        const size_t n = static_cast<size_t>(rate); // a second
        auto input = noise(2, n, 0.9f, 7);
        for (size_t i = 0; i < n; i += 997)
            input[0][i] = 1.0f; // impulses to find the delay by
        input[1][n / 3] = std::numeric_limits<float>::quiet_NaN();
        input[0][n / 3 + 1] = std::numeric_limits<float>::infinity();
        Planar in(2), outHost, outOwn, a, b;
        const size_t block = 512;
        const size_t switches[] = {0, 40 * block, 60 * block};
        for (size_t start = 0; start < n; start += block)
        {
            const size_t len = std::min(block, n - start);
            for (size_t c = 0; c < 2; ++c)
                in[c].assign(input[c].begin() + static_cast<long>(start), input[c].begin() + static_cast<long>(start + len));
            rawvst3::ParameterChanges hostChanges, ownChanges;
            for (size_t k = 0; k < 3; ++k)
                if (start == switches[k])
                {
                    const double on = k % 2 == 0 ? 1.0 : 0.0;
                    hostChanges.add(hostBypass, 0, on);
                    ownChanges.add(ownBypass, 0, on);
                }
            host->process(in, a, static_cast<int32>(len), &hostChanges);
            own->process(in, b, static_cast<int32>(len), &ownChanges);
            if (outHost.empty())
                outHost.resize(2), outOwn.resize(2);
            for (size_t c = 0; c < 2; ++c)
            {
                outHost[c].insert(outHost[c].end(), a[c].begin(), a[c].end());
                outOwn[c].insert(outOwn[c].end(), b[c].begin(), b[c].end());
            }
        }
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < n; ++i)
            {
                ASSERT_TRUE(std::isfinite(outHost[c][i])) << c << " " << i;
                ASSERT_EQ(outHost[c][i], outOwn[c][i]) << c << " " << i;
            }
        // Nothing before the latency; bypassed and settled (from 0.3 s on), the input late by the latency
        // exactly, the sample that was not a number as silence.
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < latency; ++i)
                ASSERT_EQ(outHost[c][i], 0.0f);
        const size_t from = 60 * block + static_cast<size_t>(0.3 * rate);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = from; i < n; ++i)
            {
                const float x = input[c][i - latency];
                ASSERT_EQ(outHost[c][i], std::isfinite(x) ? x : 0.0f) << c << " " << i;
            }
        // Bypassed from the first block on: the first impulse leaves at the latency, not at sample 0.
        EXPECT_EQ(outHost[0][0], 0.0f);
        EXPECT_NE(outHost[0][latency], 0.0f);
        host->stop();
        own->stop();
    }
}

// At every rate the output is silent for exactly the reported latency after activation, and a +12 dBFS
// onset comes out limited from its first sample.
TEST(Vst3HostCalls, FirstSamplesAfterActivationAreLateAndLimited)
{
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0})
    {
        SCOPED_TRACE(rate);
        auto p = instance();
        for (int activation = 0; activation < 2; ++activation)
        {
            ASSERT_TRUE(p->start(rate, 1024));
            const size_t latency = p->latency();
            ASSERT_EQ(latency, static_cast<size_t>(std::max<long long>(1, std::llround(rate * 0.002))) + 13 + 128);
            const size_t n = latency + static_cast<size_t>(0.05 * rate);
            const auto onset = sine(2, n, rate, 997.0, 3.98f); // +12 dBFS from sample 0
            const auto out = run(*p, onset, 1024);
            float early = 0.0f, peak = 0.0f;
            for (size_t c = 0; c < 2; ++c)
            {
                for (size_t i = 0; i < latency; ++i)
                    early = std::max(early, std::abs(out[c][i]));
                for (size_t i = latency; i < n; ++i)
                    peak = std::max(peak, std::abs(out[c][i]));
            }
            EXPECT_EQ(early, 0.0f) << "activation " << activation;
            // The sample peak under the -1 dBTP ceiling (a tone: within a few hundredths of a dB).
            EXPECT_LE(20.0 * std::log10(peak), -0.95) << "activation " << activation;
            EXPECT_GT(20.0 * std::log10(peak), -6.0) << "activation " << activation;
            p->stop();
        }
    }
}

TEST(Vst3HostCalls, BusArrangementsTheModuleCannotHaveAreRefused)
{
    auto p = instance();
    SpeakerArrangement two[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement one = SpeakerArr::kStereo;
    EXPECT_EQ(p->processor->setBusArrangements(two, 2, &one, 1), kResultFalse);
    EXPECT_EQ(p->processor->setBusArrangements(&one, 1, two, 2), kResultFalse);
    EXPECT_EQ(p->processor->setBusArrangements(&one, -1, &one, 1), kResultFalse);
    EXPECT_EQ(p->processor->setBusArrangements(nullptr, 1, &one, 1), kResultFalse);
    EXPECT_EQ(p->processor->setBusArrangements(&one, 1, &one, 1), kResultOk);
}

TEST(Vst3HostCalls, ValuesThatAreNotNumbersAreRefusedAndOthersClamped)
{
    auto p = instance();
    ASSERT_TRUE(p->start(48000.0, 512));
    const ParamID target = idOf(*p, u"Target LUFS"), levelerOn = idOf(*p, u"Leveler On"),
                  preset = idOf(*p, u"Standard Preset");
    for (const char16_t* text : {u"nan", u"NaN dB", u"-nan", u"inf", u"-inf LUFS"})
    {
        ParamValue v = 0.25;
        const std::u16string s = text;
        const auto result =
            p->controller->getParamValueByString(target, const_cast<TChar*>(reinterpret_cast<const TChar*>(s.c_str())), v);
        EXPECT_TRUE(result != kResultOk || (std::isfinite(v) && v >= 0.0 && v <= 1.0)) << std::string(s.begin(), s.end());
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto before = p->getState();
    send(*p, 2, {{target, nan}, {levelerOn, nan}, {preset, nan}});
    EXPECT_EQ(p->controller->setParamNormalized(target, nan) == kResultOk && !std::isfinite(p->controller->getParamNormalized(target)), false);
    EXPECT_TRUE(std::isfinite(p->controller->getParamNormalized(target)));
    p->stop();
    EXPECT_EQ(p->getState(), before) << "a value that is not a number changed the state";

    // Out of range: the same as the nearest end.
    auto q = instance(), r = instance();
    ASSERT_TRUE(q->start(48000.0, 512));
    ASSERT_TRUE(r->start(48000.0, 512));
    send(*q, 2, {{target, 1.7}, {levelerOn, -0.5}, {idOf(*q, u"Max Cut"), 1e9}});
    send(*r, 2, {{target, 1.0}, {levelerOn, 0.0}, {idOf(*r, u"Max Cut"), 1.0}});
    q->stop();
    r->stop();
    EXPECT_EQ(q->getState(), r->getState());
}

// A state with one byte changed is applied whole or not at all: refused, it leaves everything (the host
// bypass included) as it was; taken, it brings its own host bypass too.
TEST(Vst3HostCalls, DamagedStatesAreAppliedWholeOrNotAtAll)
{
    const auto other = otherState(); // host bypass on
    auto fresh = instance();
    const auto freshState = fresh->getState();
    ASSERT_NE(freshState, other);
    const size_t privateStart = privateSizeOffset(other) - 8 - 8; // approximate: the XML ends before it
    int refused = 0, taken = 0;
    for (size_t at = 8; at < privateStart; at += 3)
    {
        for (uint8_t flip : {0x01, 0x20, 0x80})
        {
            auto damaged = other;
            damaged[at] ^= flip;
            auto p = instance();
            p->setState(damaged);
            const auto after = p->getState();
            if (after == freshState)
            {
                ++refused;
                continue;
            }
            ++taken;
            // Taken: it carries the host bypass of the state it came from.
            ASSERT_TRUE(std::equal(other.end() - 40, other.end(), after.end() - 40)) << "byte " << at;
        }
    }
    EXPECT_GT(refused, 100);
}

// A host may send a switch any normalised value: between off and on it is stored as one of them, so the
// slots saved with it and the parameter loaded back agree, and the state loads back to itself.
TEST(Vst3HostCalls, SwitchesSentBetweenOffAndOnLoadBackToThemselves)
{
    auto a = instance(), b = instance();
    ASSERT_TRUE(a->start(48000.0, 512));
    ASSERT_TRUE(b->start(48000.0, 512));
    send(*a, 2, {{idOf(*a, u"Leveler On"), 0.73}, {idOf(*a, u"De-Clipper"), 0.5}, {idOf(*a, u"Binaural Guard"), 0.3}});
    send(*b, 2, {{idOf(*b, u"Leveler On"), 1.0}, {idOf(*b, u"De-Clipper"), 1.0}, {idOf(*b, u"Binaural Guard"), 0.0}});
    a->stop();
    b->stop();
    const auto saved = a->getState();
    EXPECT_EQ(saved, b->getState());
    auto c = instance();
    ASSERT_EQ(c->setState(saved), kResultOk);
    EXPECT_EQ(c->getState(), saved);
}

// Standard preset chosen, then another target, then saved: the state loads back to exactly itself,
// whether or not the timer that reconciles preset and target has run before the save or after the load.
TEST(Vst3HostCalls, StatesLoadBackToThemselves)
{
    for (bool tickBeforeSave : {false, true})
    {
        SCOPED_TRACE(tickBeforeSave);
        auto a = instance();
        ASSERT_TRUE(a->start(48000.0, 512));
        send(*a, 2, {{idOf(*a, u"Standard Preset"), 0.5}}); // "Streaming -14"
        send(*a, 2, {{idOf(*a, u"Target LUFS"), 0.3}});
        if (tickBeforeSave)
            waitForTimerTicks();
        const auto saved = a->getState();
        a->stop();

        auto b = instance();
        ASSERT_EQ(b->setState(saved), kResultOk);
        EXPECT_EQ(b->getState(), saved);
        waitForTimerTicks();
        EXPECT_EQ(b->getState(), saved);
        // And once more from there.
        auto c = instance();
        ASSERT_EQ(c->setState(b->getState()), kResultOk);
        waitForTimerTicks();
        EXPECT_EQ(c->getState(), saved);
    }
}

// Setups no host can mean are refused, not taken (the buffers would be sized from them and the allocation
// thrown out of the call), and the instance goes on with the setup it had.
TEST(Vst3HostCalls, SetupsNoHostCanMeanAreRefused)
{
    auto p = instance();
    ASSERT_EQ(p->setup(48000.0, 512), kResultOk);
    const struct
    {
        double rate;
        int32 block;
    } rows[] = {{48000.0, 0}, {48000.0, -5}, {48000.0, INT_MAX}, {0.0, 512}, {-48000.0, 512},
                {std::numeric_limits<double>::quiet_NaN(), 512}, {std::numeric_limits<double>::infinity(), 512}};
    for (const auto& row : rows)
        EXPECT_EQ(p->setup(row.rate, row.block), kResultFalse) << row.rate << " " << row.block;
    ASSERT_EQ(p->component->setActive(true), kResultOk);
    EXPECT_EQ(p->latency(), 237u);
    Planar out;
    EXPECT_EQ(p->process(noise(2, 512, 0.5f, 9), out, 512), kResultOk);
    p->stop();
}

namespace
{
// The text without the white space between its tokens.
std::string compactJson(const std::string& text)
{
    std::string out;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"' && (i == 0 || text[i - 1] != '\\'))
            inString = !inString;
        if (inString || !std::isspace(static_cast<unsigned char>(c)))
            out += c;
    }
    return out;
}

// A class ID as the SDK writes it (and moduleinfo.json holds it): the same text on every platform, whatever
// the byte order of the ID in memory.
std::string idText(const TUID id)
{
    char text[40] = {};
    FUID::fromTUID(id).toString(text);
    return text;
}
} // namespace

// Contents/Resources/moduleinfo.json, which hosts read instead of loading the module, says what the
// module's factory says: the factory's vendor, address and flags, and every class with its ID, category,
// name, vendor, version, SDK version, sub categories, flags and cardinality.
TEST(Vst3HostCalls, ModuleInfoDescribesTheModule)
{
    const char* other = std::getenv("TIDEMARK_VST3_BUNDLE");
    const std::string bundle = other != nullptr && *other != '\0' ? other : TIDEMARK_VST3_BUNDLE;
    FILE* file = std::fopen((bundle + "/Contents/Resources/moduleinfo.json").c_str(), "rb");
    ASSERT_NE(file, nullptr) << "no Contents/Resources/moduleinfo.json";
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    const std::string json = compactJson(text);

    auto* factory = module().factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    const auto flag = [&](int32 bit) { return (info.flags & bit) != 0 ? "true" : "false"; };
    EXPECT_NE(json.find("\"Factory Info\":{\"Vendor\":\"" + std::string(info.vendor) +
                        "\",\"URL\":\"" + info.url + "\",\"E-Mail\":\"" + info.email + "\",\"Flags\":{\"Unicode\":" +
                        flag(PFactoryInfo::kUnicode) + ",\"Classes Discardable\":" + flag(PFactoryInfo::kClassesDiscardable) +
                        ",\"Component Non Discardable\":" + flag(PFactoryInfo::kComponentNonDiscardable) + "}}"),
              std::string::npos)
        << json;
    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_NE(factory2, nullptr);
    ASSERT_EQ(factory->countClasses(), 2);
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo2 c{};
        ASSERT_EQ(factory2->getClassInfo2(i, &c), kResultOk);
        if (i == 0)
        {
            EXPECT_NE(json.find("{\"Name\":\"" + std::string(c.name) + "\",\"Version\":\"" + c.version + "\""), std::string::npos)
                << json;
        }
        std::string subCategories;
        for (const char* s = c.subCategories; *s != '\0';)
        {
            const char* end = std::strchr(s, '|');
            const std::string one = end != nullptr ? std::string(s, end) : std::string(s);
            subCategories += (subCategories.empty() ? "\"" : ",\"") + one + "\"";
            s = end != nullptr ? end + 1 : s + one.size();
        }
        const std::string expected = "{\"CID\":\"" + idText(c.cid) + "\",\"Category\":\"" + c.category + "\",\"Name\":\"" + c.name +
                                     "\",\"Vendor\":\"" + c.vendor + "\",\"Version\":\"" + c.version + "\",\"SDKVersion\":\"" +
                                     c.sdkVersion + "\",\"Sub Categories\":[" + subCategories + "],\"Class Flags\":" +
                                     std::to_string(c.classFlags) + ",\"Cardinality\":" + std::to_string(c.cardinality) +
                                     ",\"Snapshots\":[]}";
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nnot in\n" << json;
    }
}
