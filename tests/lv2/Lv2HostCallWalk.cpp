// Random walks of host calls on the built LV2 bundle, loaded through lilv as LV2 hosts load it: instances
// at odd rates and block lengths, ports left unconnected, run before activate, parameters through patch:Set
// messages (values that are not numbers and out of range among them), states saved, restored, damaged,
// cleanup after deactivate and the library unloaded and loaded again. Each seed walks in a process of its
// own, so a crash is a failure reported with its seed and step.
//
// Checked on the way: no crash, finite output, the latency port, no heap call from the module in a
// protocol-correct run, finite values in what the plug-in reports back, states loading back to
// themselves and damaged ones changing nothing or loading back to themselves. Every so many steps a
// probe checks, on a fresh instance, that values that are not numbers are refused and others clamped,
// that states whose size is damaged change nothing, and the delay against the latency from the first
// sample on, enabled or not.
//
//   lv2_host_call_walk [--bundle PATH] [--first-seed N] [--seeds N] [--seconds S] [--steps N]
#include "AudioThreadAllocations.h"
#include "SeedWalks.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using seedwalks::Failed;
using seedwalks::Progress;

namespace
{
constexpr const char* pluginUri = "https://halcyra.audio/tidemark";
// The parameters' IDs, each the property URI's last part, and their plain ranges.
struct ParameterRange
{
    const char* id;
    float lo, hi;
};
const ParameterRange parameters[] = {{"preset", 0, 4},          {"profile", 0, 4},      {"levelerOn", 0, 1},
                                     {"targetLufs", -36, -6},   {"levelerTime", 0.2f, 10}, {"maxBoost", 0, 24},
                                     {"maxCut", 0, 24},         {"limiterOn", 0, 1},    {"limiterMode", 0, 1},
                                     {"detectionMode", 0, 1},   {"ceiling", -6, -0.1f}, {"bypass", 0, 1},
                                     {"deClip", 0, 1},          {"binauralGuard", 0, 1}, {"binauralLimitLufs", -36, -6}};

// URIDs for the plug-in: one table, the host's.
class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        auto it = ids.find(uri);
        if (it != ids.end())
            return it->second;
        uris.emplace_back(uri);
        const auto id = static_cast<LV2_URID>(uris.size());
        ids.emplace(uri, id);
        return id;
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->unmap(id); }};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// The saved state: key, type and bytes per property, as a host keeps it.
struct SavedProperty
{
    uint32_t type = 0;
    std::vector<uint8_t> value;
    bool operator==(const SavedProperty& other) const { return type == other.type && value == other.value; }
};
using SavedState = std::map<uint32_t, SavedProperty>;

class Walk
{
public:
    Walk(const std::string& bundle, uint32_t seed, Progress& progress) : bundlePath(bundle), random(seed), out(progress)
    {
        loadWorld();
        std::string whyNot;
        makeInstance();
        watching = audiothread::watchModule("Halcyra Tidemark.lv2/libHalcyra Tidemark.so", whyNot);
        if (!watching)
            throw Failed("cannot watch the module's heap calls: " + whyNot);
    }

    ~Walk()
    {
        freeInstance();
        if (world != nullptr)
            lilv_world_free(world);
    }

    void step()
    {
        const int pick = uniform(0, 99);
        if (pick < 50)
            runSomething();
        else if (pick < 58)
            activate(uniform(0, 1) != 0);
        else if (pick < 64)
            connectPorts(chance(0.7));
        else if (pick < 74)
            stateRoundTrip();
        else if (pick < 84)
            damagedState();
        else if (pick < 94)
            makeInstance();
        else if (pick < 96)
        {
            // The library unloaded (every instance gone) and loaded again.
            call("unload and reload");
            freeInstance();
            lilv_world_free(world);
            world = nullptr;
            loadWorld();
            makeInstance();
        }
        else
            probe();
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }
    bool chance(double p) { return unit() < p; }
    void call(const char* name) { seedwalks::call(out, name); }
    void check(bool ok, const std::string& what)
    {
        if (!ok)
            throw Failed(std::string(out.call) + ": " + what);
    }

    void loadWorld()
    {
        world = lilv_world_new();
        std::string path = bundlePath;
        if (path.empty() || path.back() != '/')
            path += '/';
        LilvNode* uri = lilv_new_file_uri(world, nullptr, path.c_str());
        lilv_world_load_bundle(world, uri);
        lilv_node_free(uri);
        LilvNode* wanted = lilv_new_uri(world, pluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), wanted);
        lilv_node_free(wanted);
        if (plugin == nullptr)
            throw Failed("no plug-in " + std::string(pluginUri) + " in " + bundlePath);
        const auto index = [this](const char* symbol) {
            LilvNode* s = lilv_new_string(world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
            lilv_node_free(s);
            if (port == nullptr)
                throw Failed(std::string("no port ") + symbol);
            return lilv_port_get_index(plugin, port);
        };
        audioIn[0] = index("audio_in_1");
        audioIn[1] = index("audio_in_2");
        audioOut[0] = index("audio_out_1");
        audioOut[1] = index("audio_out_2");
        atomIn = index("in");
        atomOut = index("out");
        latencyPort = index("latency");
        freeWheelingPort = index("freeWheeling");
        enabledPort = index("enabled");
    }

    void freeInstance()
    {
        if (instance == nullptr)
            return;
        call("deactivate and cleanup");
        if (active)
            lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        instance = nullptr;
        active = false;
    }

    void makeInstance()
    {
        freeInstance();
        call("instantiate");
        static const double rates[] = {44100, 48000, 88200, 96000, 176400, 192000, 384000, 8000, 22050, 11025};
        static const int32_t blocks[] = {1, 2, 17, 64, 256, 512, 1000, 1024, 4096};
        rate = rates[uniform(0, 9)];
        maxBlock = blocks[uniform(0, 8)];
        options[0] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      urids.map(LV2_ATOM__Int), &maxBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                      urids.map(LV2_ATOM__Int), &minBlock};
        options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &urids.mapFeature};
        unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
        optionsFeature = {LV2_OPTIONS__options, options};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, rate, features.data());
        check(instance != nullptr, "not instantiated at " + std::to_string(rate) + " Hz");
        active = false;
        for (auto& ch : in)
            ch.assign(static_cast<size_t>(maxBlock), 0.0f);
        for (auto& ch : outBuffers)
            ch.assign(static_cast<size_t>(maxBlock), 0.0f);
        inAtoms.assign(8192, 0);
        outAtoms.assign(65536, 0);
        state = {};
        connectPorts(chance(0.9));
    }

    void connectPorts(bool all)
    {
        call("connect_port");
        const auto maybe = [&](void* p) { return all || chance(0.7) ? p : nullptr; };
        for (int c = 0; c < 2; ++c)
        {
            connected[c] = maybe(in[c].data()) != nullptr;
            lilv_instance_connect_port(instance, audioIn[c], connected[c] ? in[c].data() : nullptr);
            connected[2 + c] = maybe(outBuffers[c].data()) != nullptr;
            lilv_instance_connect_port(instance, audioOut[c], connected[2 + c] ? outBuffers[c].data() : nullptr);
        }
        connected[4] = maybe(inAtoms.data()) != nullptr;
        lilv_instance_connect_port(instance, atomIn, connected[4] ? inAtoms.data() : nullptr);
        connected[5] = maybe(outAtoms.data()) != nullptr;
        lilv_instance_connect_port(instance, atomOut, connected[5] ? outAtoms.data() : nullptr);
        latencyConnected = chance(0.9);
        latency = -1.0f;
        lilv_instance_connect_port(instance, latencyPort, latencyConnected ? &latency : nullptr);
        lilv_instance_connect_port(instance, freeWheelingPort, chance(0.9) ? &freeWheeling : nullptr);
        lilv_instance_connect_port(instance, enabledPort, chance(0.9) ? &enabled : nullptr);
    }

    bool allConnected() const { return std::all_of(std::begin(connected), std::end(connected), [](bool b) { return b; }); }

    void activate(bool on)
    {
        call(on ? "activate" : "deactivate");
        if (on == active && chance(0.7))
            return; // twice in a row is out of protocol: only sometimes
        if (on)
            lilv_instance_activate(instance);
        else
            lilv_instance_deactivate(instance);
        active = on;
    }

    float plainValue(const ParameterRange& p)
    {
        const int k = uniform(0, 19);
        if (k == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (k == 1)
            return std::numeric_limits<float>::infinity();
        if (k == 2)
            return p.lo - 10.0f;
        if (k == 3)
            return p.hi + 10.0f;
        return static_cast<float>(p.lo + (p.hi - p.lo) * unit());
    }

    // The control input: a sequence of patch:Set messages at random frames.
    void writeMessages(int n, const std::vector<std::pair<const char*, float>>& fixed)
    {
        lv2_atom_forge_init(&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer(&forge, inAtoms.data(), inAtoms.size());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        const auto set = [&](int64_t frame, const char* id, float value, bool asInt) {
            lv2_atom_forge_frame_time(&forge, frame);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urids.map((std::string(pluginUri) + ":" + id).c_str()));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            if (asInt)
                lv2_atom_forge_int(&forge, static_cast<int32_t>(std::isfinite(value) ? value : 0));
            else
                lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        };
        for (const auto& [id, value] : fixed)
            set(0, id, value, false);
        const int count = fixed.empty() ? uniform(0, 3) : 0;
        int64_t frame = 0;
        for (int k = 0; k < count; ++k)
        {
            frame = std::min<int64_t>(n > 0 ? n - 1 : 0, frame + uniform(0, std::max(0, n / 2)));
            const auto& p = parameters[uniform(0, 14)];
            set(frame, chance(0.03) ? "noSuchParameter" : p.id, plainValue(p), chance(0.05));
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // The output port's capacity, as hosts give it before every run.
        auto* outSequence = reinterpret_cast<LV2_Atom*>(outAtoms.data());
        outSequence->size = static_cast<uint32_t>(outAtoms.size() - sizeof(LV2_Atom));
        outSequence->type = urids.map(LV2_ATOM__Chunk);
    }

    void checkReportedValues()
    {
        if (!connected[5])
            return;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(outAtoms.data());
        if (sequence->atom.type != urids.map(LV2_ATOM__Sequence))
            return;
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        {
            if (event->body.type != urids.map(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            LV2_ATOM_OBJECT_FOREACH(object, property)
            {
                if (property->key == urids.map(LV2_PATCH__value) && property->value.type == urids.map(LV2_ATOM__Float))
                    check(std::isfinite(reinterpret_cast<const LV2_Atom_Float*>(&property->value)->body),
                          "a parameter reported as not a number");
            }
        }
    }

    void runSomething()
    {
        call("run");
        const int n = chance(0.3) ? maxBlock : uniform(0, maxBlock);
        const int kind = uniform(0, 3);
        const float amplitude = static_cast<float>(std::pow(10.0, (unit() * 84.0 - 72.0) / 20.0));
        std::uniform_real_distribution<float> d(-amplitude, amplitude);
        for (auto& ch : in)
            for (int i = 0; i < n; ++i)
                ch[static_cast<size_t>(i)] = kind == 0 ? 0.0f : d(random);
        if (chance(0.03) && n > 0)
            in[static_cast<size_t>(uniform(0, 1))][static_cast<size_t>(uniform(0, n - 1))] = std::numeric_limits<float>::quiet_NaN();
        if (chance(0.05))
            enabled = enabled > 0.5f ? 0.0f : 1.0f;
        freeWheeling = chance(0.05) ? 1.0f : 0.0f;
        writeMessages(n, {});
        for (auto& ch : outBuffers)
            std::fill(ch.begin(), ch.end(), 0.0f);
        const bool correct = active && allConnected();
        ++out.processCalls;
        if (correct)
        {
            ++out.protocolProcessCalls;
            audiothread::resetCounts();
            {
                audiothread::Armed armed;
                lilv_instance_run(instance, static_cast<uint32_t>(n));
            }
            const auto counted = audiothread::counts();
            check(counted.module == 0, std::to_string(counted.module) +
                                           " heap calls from the module in a protocol-correct run:\n" +
                                           audiothread::whereModuleCalled());
            const auto expected = static_cast<float>(std::max<long long>(1, std::llround(rate * 0.002)) + 13 + 128);
            check(!latencyConnected || latency == expected, "latency port " + std::to_string(latency) + " at " + std::to_string(rate) + " Hz");
        }
        else
        {
            lilv_instance_run(instance, static_cast<uint32_t>(n));
        }
        for (int c = 0; c < 2; ++c)
            if (connected[2 + c])
                for (int i = 0; i < n; ++i)
                    check(std::isfinite(outBuffers[static_cast<size_t>(c)][static_cast<size_t>(i)]), "output not finite");
        checkReportedValues();
    }

    // --- states, through the plug-in's state interface ---
    const LV2_State_Interface* stateInterface()
    {
        return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    SavedState save()
    {
        call("state save");
        const auto* interface = stateInterface();
        check(interface != nullptr, "no state interface");
        SavedState saved;
        const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                              uint32_t) -> LV2_State_Status {
            auto& s = *static_cast<SavedState*>(handle);
            const auto* bytes = static_cast<const uint8_t*>(value);
            s[key] = {type, std::vector<uint8_t>(bytes, bytes + size)};
            return LV2_STATE_SUCCESS;
        };
        interface->save(lilv_instance_get_handle(instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                        features.data());
        return saved;
    }

    void restore(const SavedState& saved)
    {
        call("state restore");
        const auto* interface = stateInterface();
        check(interface != nullptr, "no state interface");
        const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                 uint32_t* flags) -> const void* {
            const auto& s = *static_cast<const SavedState*>(handle);
            const auto it = s.find(key);
            if (it == s.end())
                return nullptr;
            *size = it->second.value.size();
            *type = it->second.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return it->second.value.data();
        };
        interface->restore(lilv_instance_get_handle(instance), retrieve, const_cast<SavedState*>(&saved),
                           LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }

    void stateRoundTrip()
    {
        const auto saved = save();
        check(!saved.empty(), "nothing saved");
        restore(saved);
        check(save() == saved, "a saved state does not load back to itself");
        state = saved;
    }

    void damagedState()
    {
        const auto before = save();
        SavedState damaged = state.empty() ? before : state;
        const int kind = uniform(0, 4);
        for (auto& [key, property] : damaged)
        {
            auto& v = property.value;
            if (kind == 0 && !v.empty())
                v.resize(static_cast<size_t>(uniform(0, static_cast<int>(v.size()) - 1)));
            else if (kind == 1 && !v.empty())
                for (int k = uniform(1, 3); k > 0; --k)
                    v[static_cast<size_t>(uniform(0, static_cast<int>(v.size()) - 1))] = static_cast<uint8_t>(uniform(32, 126));
            else if (kind == 2)
            {
                v.assign(static_cast<size_t>(uniform(0, 3000)), 0);
                for (auto& b : v)
                    b = static_cast<uint8_t>(uniform(0, 255));
            }
            else if (kind == 3)
                property.type = urids.map(LV2_ATOM__Int);
        }
        if (kind == 4)
            damaged.clear();
        restore(damaged);
        const auto after = save();
        if (after == before)
            return;
        restore(after);
        check(save() == after, "what a damaged state left does not load back to itself");
    }

    // On a fresh instance (whose preset and target the timer leaves alone): patch:Set with a value that is
    // not a number changes no parameter, and one out of range is the nearest end of the range.
    void refusesValuesThatAreNotNumbers()
    {
        call("patch:Set not a number");
        const auto before = save();
        std::vector<std::pair<const char*, float>> messages;
        for (const auto& p : parameters)
            messages.emplace_back(p.id, std::numeric_limits<float>::quiet_NaN());
        writeMessages(1, messages);
        lilv_instance_run(instance, 1);
        checkReportedValues();
        check(save() == before, "a value that is not a number changed the state");
        call("patch:Set out of range");
        writeMessages(1, {{"targetLufs", 100.0f}, {"maxCut", -50.0f}});
        lilv_instance_run(instance, 1);
        const auto outside = save();
        writeMessages(1, {{"targetLufs", -6.0f}, {"maxCut", 0.0f}});
        lilv_instance_run(instance, 1);
        check(save() == outside, "a value out of range is not the end of the range");
    }

    // The saved text begins with the size of what it encodes: damaged (negative, huge, more than the text
    // holds), the state changes nothing and nothing is thrown out of the restore.
    void refusesDamagedSizes()
    {
        const auto before = save();
        for (const char* size : {"-5", "-2147483648", "2147483647", "99999999999", "4000000"})
        {
            SavedState damaged = before;
            for (auto& [key, property] : damaged)
            {
                std::string text(property.value.begin(), property.value.end());
                const auto dot = text.find('.');
                if (dot != std::string::npos)
                    text = size + text.substr(dot);
                property.value.assign(text.begin(), text.end());
            }
            restore(damaged);
            check(save() == before, std::string("a state whose size reads ") + size + " changed the state");
        }
    }

    // A protocol-correct stretch whose output is known: both loops off, enabled or not; silent for the
    // latency from activation on, then the input late by the latency.
    void probe()
    {
        call("probe");
        freeInstance();
        makeInstance();
        connectPorts(true);
        lilv_instance_activate(instance);
        active = true;
        enabled = chance(0.5) ? 1.0f : 0.0f;
        freeWheeling = 0.0f;
        refusesValuesThatAreNotNumbers();
        refusesDamagedSizes();
        const size_t delay = static_cast<size_t>(std::max<long long>(1, std::llround(rate * 0.002)) + 13 + 128);
        const size_t n = delay + static_cast<size_t>(0.4 * rate);
        std::vector<std::vector<float>> x(2, std::vector<float>(n)), y(2);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (auto& ch : x)
            for (auto& v : ch)
                v = d(random);
        const bool ownBypass = enabled > 0.5f && chance(0.5);
        for (size_t start = 0; start < n; start += static_cast<size_t>(maxBlock))
        {
            const int len = static_cast<int>(std::min<size_t>(static_cast<size_t>(maxBlock), n - start));
            for (int c = 0; c < 2; ++c)
                std::copy(x[static_cast<size_t>(c)].begin() + static_cast<long>(start),
                          x[static_cast<size_t>(c)].begin() + static_cast<long>(start) + len, in[static_cast<size_t>(c)].begin());
            if (start == 0)
                writeMessages(len, {{"levelerOn", 0.0f}, {"limiterOn", 0.0f}, {"binauralGuard", 0.0f},
                                    {"bypass", ownBypass ? 1.0f : 0.0f}});
            else
                writeMessages(len, {{"levelerOn", 0.0f}});
            lilv_instance_run(instance, static_cast<uint32_t>(len));
            ++out.processCalls;
            ++out.protocolProcessCalls;
            for (int c = 0; c < 2; ++c)
                y[static_cast<size_t>(c)].insert(y[static_cast<size_t>(c)].end(), outBuffers[static_cast<size_t>(c)].begin(),
                                                 outBuffers[static_cast<size_t>(c)].begin() + len);
        }
        for (const auto& ch : y)
            for (size_t i = 0; i < delay; ++i)
                check(ch[i] == 0.0f, "output before the latency at " + std::to_string(rate) + " Hz, sample " + std::to_string(i));
        const size_t settled = delay + static_cast<size_t>(0.2 * rate);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = settled; i < n; ++i)
                check(std::abs(y[c][i] - x[c][i - delay]) <= 1e-6f * std::abs(x[c][i - delay]) + 1e-30f,
                      "output not the input late by the latency at " + std::to_string(rate) + " Hz, enabled " +
                          std::to_string(enabled) + ", own bypass " + std::to_string(ownBypass));
    }

    std::string bundlePath;
    std::mt19937 random;
    Progress& out;
    bool watching = false;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    uint32_t audioIn[2]{}, audioOut[2]{}, atomIn = 0, atomOut = 0, latencyPort = 0, freeWheelingPort = 0, enabledPort = 0;
    UridMap urids;
    LV2_Options_Option options[3]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
    int32_t maxBlock = 512, minBlock = 0;
    double rate = 48000.0;
    bool active = false;
    bool connected[6]{};
    std::vector<float> in[2], outBuffers[2];
    std::vector<uint8_t> inAtoms, outAtoms;
    bool latencyConnected = false;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    LV2_Atom_Forge forge{};
    SavedState state;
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
        for (progress.step = 0; progress.step < steps; ++progress.step)
        {
            try
            {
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
    return seedwalks::run(argc, argv, TIDEMARK_LV2_BUNDLE, "TIDEMARK_LV2_BUNDLE", walkOne);
}
