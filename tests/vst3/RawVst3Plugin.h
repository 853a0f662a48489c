#pragma once

// The built VST3 module loaded the way a host loads it, through the raw VST3 interfaces and nothing of
// JUCE: the module's entry points, its factory, the component and the edit controller, connected. Host
// calls are made on the interfaces themselves, so calls a JUCE host would never make (and out-of-protocol
// orders) can be made too.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rawvst3
{
// The module itself, open for as long as this lives: ModuleEntry on opening, ModuleExit on closing.
class Module
{
public:
    // The bundle's path; empty on failure, with the reason in error.
    static std::unique_ptr<Module> open(const std::string& bundle, std::string& error);
    ~Module();

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    // The class ID of the first audio effect class.
    bool effectClass(Steinberg::TUID cid) const;

private:
    Module() = default;
    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};
// How a module is opened and closed is the platform's (RawVst3ModuleLinux.cpp, RawVst3ModuleWindows.cpp).

// A host-side IBStream over bytes. readLimit > 0 makes every read return at most that many bytes (legal
// for IBStream, and done by some hosts); seekable = false makes seek fail.
class Stream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    explicit Stream(std::vector<uint8_t> bytes = {}, int32_t readLimit = 0, bool sizeable = true);
    virtual ~Stream() = default;
    const std::vector<uint8_t>& bytes() const { return data; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return --refs; } // owned by the caller
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

private:
    std::vector<uint8_t> data;
    int64_t position = 0;
    int32_t limit = 0;
    bool hasSize = true;
    Steinberg::uint32 refs = 1;
};

// Parameter changes for one block: fixed storage, so filling it allocates nothing once reserved.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    explicit ParameterChanges(int32_t maxQueues = 64, int32_t maxPoints = 64);
    virtual ~ParameterChanges() = default;
    void clear();
    // Adds a point (offset, value) for the parameter; false when the storage is full.
    bool add(Steinberg::Vst::ParamID id, int32_t offset, double value);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

private:
    class Queue : public Steinberg::Vst::IParamValueQueue
    {
    public:
        virtual ~Queue() = default;
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;

        Steinberg::Vst::ParamID id = 0;
        int32_t count = 0;
        std::vector<std::pair<int32_t, double>> points;
    };
    std::vector<Queue> queues;
    int32_t used = 0;
};

// One instance: component and controller created from the factory, initialised and connected.
class Plugin
{
public:
    static std::unique_ptr<Plugin> create(Module& module, std::string& error);
    ~Plugin();

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

    // Host-side helpers on the raw calls.
    Steinberg::tresult setLayout(Steinberg::Vst::SpeakerArrangement arrangement);
    Steinberg::tresult setup(double sampleRate, int32_t maxBlock, int32_t precision = Steinberg::Vst::kSample32);
    // setupProcessing, setActive(true), setProcessing(true).
    bool start(double sampleRate, int32_t maxBlock);
    void stop();
    // One block through process(): planar input and output of the given channel counts; output resized.
    Steinberg::tresult process(const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output,
                               int32_t numSamples, Steinberg::Vst::IParameterChanges* changes = nullptr);
    std::vector<uint8_t> getState();
    Steinberg::tresult setState(const std::vector<uint8_t>& bytes, int32_t readLimit = 0);
    // The VST3 ID of the parameter whose title is the given one; 0 and false when there is none.
    bool findParameter(const std::u16string& title, Steinberg::Vst::ParamID& id, bool bypassFlag = false);
    bool findHostBypass(Steinberg::Vst::ParamID& id);
    // Both objects terminated and initialised again, as a host that reuses them does; reconnected (and the
    // controller given the component's state) only when asked.
    void reinitialise(bool reconnect);
    uint32_t latency() { return processor->getLatencySamples(); }

private:
    Plugin() = default;
    std::vector<float*> inPointers, outPointers;
    std::vector<std::vector<float>> inCopy;
};

std::u16string toUtf16(const std::string& text);
std::string toUtf8(const Steinberg::Vst::TChar* text);
} // namespace rawvst3
