/*
 * Plays the host for one VST3 audio effect, so that tests can drive it call by call.
 * Plugin::create takes the factory from Module, makes the component and controller, gives both the
 * shared hostContext, links them and copies the component's state to the controller. The caller
 * then goes through start, process and stop, and the destructor takes the pair apart. Stream
 * carries state as bytes, and ParameterChanges carries automation into process. Release never
 * deletes these host objects; C++ scope decides their lifetime. The Module must outlive each
 * Plugin made from it, because the plugin's code lives in the loaded library.
 */
#include "RawVst3Plugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace rawvst3
{
namespace
{
// The host's side of the conversation: a name, and a component handler that takes every edit.
class HostContext : public IHostApplication, public IComponentHandler
{
public:
    virtual ~HostContext() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // FUnknown is reachable through both bases, so one has to be picked; answering with the
        // IHostApplication side each time keeps the object's identity stable.
        if (FUnknownPrivate::iidEqual(iid, IHostApplication::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
        {
            *obj = static_cast<IHostApplication*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid))
        {
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The one instance has static storage, so references are not counted and the constant 1 merely
    // says it is still alive.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName(String128 name) override
    {
        const std::u16string text = u"raw VST3 test host";
        // The whole String128 is zeroed first, which leaves the 18 copied characters terminated.
        std::fill(name, name + 128, 0);
        std::copy(text.begin(), text.end(), name);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
};

HostContext hostContext;

// Asks an object for another of its interfaces. A non-null result carries a reference that the
// caller must release. A null object gives null, which lets the Plugin destructor call this on a
// half-built instance.
template <typename Interface>
Interface* query(FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}
} // namespace

std::u16string toUtf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end()); // ASCII is all the tests use
}

// Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two. The text must be
// zero-terminated.
std::string toUtf8(const TChar* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += *text < 0x80 ? static_cast<char>(*text) : '?';
    return result;
}

// Takes the first class whose category matches, in factory order, and leaves cid untouched when
// there is none.
bool Module::effectClass(TUID cid) const
{
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info;
        if (pluginFactory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            // The size comes from the type because cid, as an array parameter, is really a pointer
            // and sizeof(cid) would be the pointer's size.
            std::memcpy(cid, info.cid, sizeof(TUID));
            return true;
        }
    }
    return false;
}

// A readLimit of 0 means no limit. With sizeable false, queryInterface refuses ISizeableStream, so
// a plugin has to find the length some other way; seek works in both cases.
Stream::Stream(std::vector<uint8_t> bytes, int32_t readLimit, bool sizeable)
    : data(std::move(bytes)), limit(readLimit), hasSize(sizeable)
{
}

tresult PLUGIN_API Stream::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IBStream::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *obj = static_cast<IBStream*>(this);
        addRef();
        return kResultOk;
    }
    if (hasSize && FUnknownPrivate::iidEqual(iid, ISizeableStream::iid))
    {
        *obj = static_cast<ISizeableStream*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Stream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || buffer == nullptr)
        return kInvalidArgument;
    // The count is cut to what is left, then to the limit: 10 bytes at position 4 with a limit of
    // 5 give 5 for a request of 8, then 1, then 0. A position past the end makes the remainder
    // negative, hence the clamp to 0. A short or empty read still returns kResultOk, so callers
    // must look at numBytesRead.
    int64_t n = std::min<int64_t>(numBytes, static_cast<int64_t>(data.size()) - position);
    if (limit > 0)
        n = std::min<int64_t>(n, limit);
    n = std::max<int64_t>(n, 0);
    if (n > 0)
        std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult PLUGIN_API Stream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || buffer == nullptr)
        return kInvalidArgument;
    // Writing overwrites from the position and grows the data only when needed. After a seek past
    // the end the gap is filled with zeros: 4 bytes, position 6 and a write of 2 give 8 bytes,
    // with bytes 4 and 5 zero.
    const auto end = static_cast<size_t>(position) + static_cast<size_t>(numBytes);
    if (data.size() < end)
        data.resize(end);
    std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
    position = static_cast<int64_t>(end);
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API Stream::seek(int64 pos, int32 mode, int64* result)
{
    // A mode other than set or current counts from the end. A target past the end is allowed; a
    // negative one is refused and leaves the position as it was.
    const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64_t>(data.size());
    const int64_t target = base + pos;
    if (target < 0)
        return kInvalidArgument;
    position = target;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API Stream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API Stream::getStreamSize(int64& size)
{
    size = static_cast<int64>(data.size());
    return kResultOk;
}

tresult PLUGIN_API Stream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    // The position does not move, so after shrinking it may lie past the end, where read gives 0
    // bytes.
    data.resize(static_cast<size_t>(size));
    return kResultOk;
}

// All queues and points are allocated here. Their vectors are not resized afterwards, so queue
// pointers handed out stay valid for this object's life.
ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPoints) : queues(static_cast<size_t>(maxQueues))
{
    for (auto& q : queues)
        q.points.resize(static_cast<size_t>(maxPoints));
}

void ParameterChanges::clear()
{
    // Only the counts are reset; the points keep their size, which is the capacity that addPoint
    // checks against.
    for (int32_t i = 0; i < used; ++i)
        queues[static_cast<size_t>(i)].count = 0;
    used = 0;
}

bool ParameterChanges::add(ParamID id, int32_t offset, double value)
{
    int32 index = 0;
    auto* queue = addParameterData(id, index);
    if (queue == nullptr)
        return false;
    int32 point = 0;
    return queue->addPoint(offset, value, point) == kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IParameterChanges::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    return index >= 0 && index < used ? &queues[static_cast<size_t>(index)] : nullptr;
}

// A parameter has at most one queue: a known ID gets its existing queue with its points intact,
// and a new ID takes the next unused one. Adding IDs 7, 9, 7 gives indices 0, 1, 0. When the
// queues run out the result is null and index is not written.
IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int32_t i = 0; i < used; ++i)
        if (queues[static_cast<size_t>(i)].id == id)
        {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    if (used == static_cast<int32_t>(queues.size()))
        return nullptr;
    index = used;
    auto& q = queues[static_cast<size_t>(used++)];
    q.id = id;
    q.count = 0;
    return &q;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IParamValueQueue::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& offset, ParamValue& value)
{
    if (index < 0 || index >= count)
        return kResultFalse;
    offset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

// Points are kept in the order they are added, without sorting or merging equal offsets, so the
// caller must add them by rising offset. A full queue refuses the point and stays unchanged.
tresult PLUGIN_API ParameterChanges::Queue::addPoint(int32 offset, ParamValue value, int32& index)
{
    if (count == static_cast<int32_t>(points.size()))
        return kResultFalse;
    index = count;
    points[static_cast<size_t>(count++)] = {offset, value};
    return kResultOk;
}

// On each failure the partly filled Plugin is destroyed on return, and its destructor skips the
// members that are still null.
std::unique_ptr<Plugin> Plugin::create(Module& module, std::string& error)
{
    TUID cid;
    if (!module.effectClass(cid))
    {
        error = "no audio effect class";
        return nullptr;
    }
    std::unique_ptr<Plugin> p(new Plugin());
    void* object = nullptr;
    if (module.factory()->createInstance(cid, IComponent::iid, &object) != kResultOk || object == nullptr)
    {
        error = "the component was not created";
        return nullptr;
    }
    p->component = static_cast<IComponent*>(object);
    // The cast picks one of HostContext's two FUnknown bases; without it the conversion would be
    // ambiguous.
    if (p->component->initialize(static_cast<IHostApplication*>(&hostContext)) != kResultOk)
    {
        error = "the component did not initialise";
        return nullptr;
    }
    // This is a second reference to the same object, so the destructor releases it separately from
    // component.
    p->processor = query<IAudioProcessor>(p->component);
    // Hosts switch on the buses they use.
    p->component->activateBus(kAudio, kInput, 0, true);
    p->component->activateBus(kAudio, kOutput, 0, true);
    TUID controllerCid;
    object = nullptr;
    if (p->processor == nullptr || p->component->getControllerClassId(controllerCid) != kResultOk ||
        module.factory()->createInstance(controllerCid, IEditController::iid, &object) != kResultOk || object == nullptr)
    {
        error = "no edit controller";
        return nullptr;
    }
    p->controller = static_cast<IEditController*>(object);
    if (p->controller->initialize(static_cast<IHostApplication*>(&hostContext)) != kResultOk)
    {
        error = "the controller did not initialise";
        return nullptr;
    }
    // Connection points are optional, and the two sides are linked only if both have one. The
    // references from query are dropped afterwards either way.
    auto* componentPoint = query<IConnectionPoint>(p->component);
    auto* controllerPoint = query<IConnectionPoint>(p->controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();
    p->controller->setComponentHandler(&hostContext);
    Stream state;
    if (p->component->getState(&state) == kResultOk)
    {
        // getState leaves the position after the last byte written, so without going back to 0 the
        // controller would read nothing.
        state.seek(0, IBStream::kIBSeekSet, nullptr);
        p->controller->setComponentState(&state);
    }
    return p;
}

// Goes from running to released in protocol order: processing off, inactive, disconnected,
// terminated, released. The sides are unlinked before either is terminated, so neither can message
// a terminated peer.
Plugin::~Plugin()
{
    if (component != nullptr)
    {
        if (processor != nullptr)
            processor->setProcessing(false);
        component->setActive(false);
    }
    auto* componentPoint = query<IConnectionPoint>(component);
    auto* controllerPoint = query<IConnectionPoint>(controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();
    if (controller != nullptr)
    {
        // The handler is taken away first so that the controller keeps no pointer to hostContext
        // while it shuts down.
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

// The same arrangement is asked for on one input and one output bus. The interface takes non-const
// pointers, hence the local copies.
tresult Plugin::setLayout(SpeakerArrangement arrangement)
{
    SpeakerArrangement in = arrangement, out = arrangement;
    return processor->setBusArrangements(&in, 1, &out, 1);
}

tresult Plugin::setup(double sampleRate, int32_t maxBlock, int32_t precision)
{
    // The values are positional: process mode, sample size, largest block, sample rate.
    ProcessSetup setup{kRealtime, precision, maxBlock, sampleRate};
    return processor->setupProcessing(setup);
}

// The steps run in this order and the first failure stops the rest. setProcessing is judged more
// loosely: only kInternalError counts as failure, so a plugin answering kNotImplemented still
// starts.
bool Plugin::start(double sampleRate, int32_t maxBlock)
{
    return setup(sampleRate, maxBlock) == kResultOk && component->setActive(true) == kResultOk &&
           processor->setProcessing(true) != kInternalError;
}

void Plugin::stop()
{
    processor->setProcessing(false);
    component->setActive(false);
}

tresult Plugin::process(const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output,
                        int32_t numSamples, IParameterChanges* changes)
{
    const size_t channels = input.size();
    // The plugin gets writable input pointers, so it works on a copy and the caller's samples stay
    // unchanged. Copying before output is cleared also lets the caller pass one vector as both.
    inCopy = input;
    output.resize(channels);
    inPointers.resize(channels);
    outPointers.resize(channels);
    for (size_t c = 0; c < channels; ++c)
    {
        // Short channels are padded with silence and long ones cut: 32 samples given for a block
        // of 64 leave the last 32 at zero. A negative numSamples gives empty buffers, yet reaches
        // the plugin unchanged below.
        inCopy[c].resize(static_cast<size_t>(std::max(numSamples, 0)));
        output[c].assign(static_cast<size_t>(std::max(numSamples, 0)), 0.0f);
        // Pointers are taken only after resizing, which may move the samples.
        inPointers[c] = inCopy[c].data();
        outPointers[c] = output[c].data();
    }
    AudioBusBuffers in{}, out{};
    in.numChannels = static_cast<int32>(channels);
    in.channelBuffers32 = inPointers.data();
    out.numChannels = static_cast<int32>(channels);
    out.channelBuffers32 = outPointers.data();
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    return processor->process(data);
}

// An empty result means either that the component failed or that it wrote nothing.
std::vector<uint8_t> Plugin::getState()
{
    Stream stream;
    if (component->getState(&stream) != kResultOk)
        return {};
    return stream.bytes();
}

// Each object gets its own stream, since the first reader moves the position. The controller is
// called even when the component refuses the bytes, and only the component's result is returned.
tresult Plugin::setState(const std::vector<uint8_t>& bytes, int32_t readLimit)
{
    Stream stream(bytes, readLimit);
    const tresult result = component->setState(&stream);
    // As hosts do: the controller follows the component's state.
    Stream again(bytes, readLimit);
    controller->setComponentState(&again);
    return result;
}

bool Plugin::findParameter(const std::u16string& title, ParamID& id, bool bypassFlag)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        const bool isBypass = (info.flags & ParameterInfo::kIsBypass) != 0;
        // With bypassFlag set the title is ignored and the first bypass parameter wins. Otherwise
        // the title must match exactly, and a bypass parameter with that title is passed over.
        if (bypassFlag ? isBypass : std::u16string(reinterpret_cast<const char16_t*>(info.title)) == title && !isBypass)
        {
            id = info.id;
            return true;
        }
    }
    // An ID of 0 can also belong to a real parameter, so callers should go by the return value.
    id = 0;
    return false;
}

void Plugin::reinitialise(bool reconnect)
{
    // The connection points are fetched once and held across terminate and initialize, so the same
    // pointers serve for unlinking and relinking. Neither object is released, so component,
    // processor and controller stay valid.
    auto* componentPoint = query<IConnectionPoint>(component);
    auto* controllerPoint = query<IConnectionPoint>(controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    // The controller goes down first and comes up last, so the component is initialised whenever
    // the controller is.
    controller->terminate();
    component->terminate();
    component->initialize(static_cast<IHostApplication*>(&hostContext));
    controller->initialize(static_cast<IHostApplication*>(&hostContext));
    if (reconnect && componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        controller->setComponentHandler(&hostContext);
        Stream state;
        if (component->getState(&state) == kResultOk)
        {
            state.seek(0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState(&state);
        }
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();
}

bool Plugin::findHostBypass(ParamID& id)
{
    // The flag makes the search go by kIsBypass alone, so the title passed here plays no part.
    return findParameter(u"", id, true);
}
} // namespace rawvst3
