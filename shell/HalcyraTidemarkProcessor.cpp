#include "HalcyraTidemarkProcessor.h"

#include "HalcyraTidemarkEditor.h"

#include "SpeakerDescription.h"
#include "SupportedLayouts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool isSupportedLayout(const juce::AudioChannelSet& set)
{
    const auto* layout = findSupportedLayout(set.size());
    return layout != nullptr && layout->set == set;
}

float linearToDb(double v)
{
    return v > 1e-12 ? static_cast<float>(20.0 * std::log10(v)) : -240.0f;
}

float defaultOf(juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* parameter = parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getDefaultValue());
}

// True when the bytes up to the first zero byte (or the end) are well-formed UTF-8. JUCE's XML
// parser decodes a multi-byte lead byte without looking at what follows, so a damaged sequence at
// the end of a block would make it read past the block.
bool isWellFormedUtf8(const unsigned char* text, int size)
{
    int i = 0;
    while (i < size && text[i] != 0)
    {
        const unsigned char lead = text[i];
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        if (extra < 0 || i + extra >= size)
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// XML forbids two attributes of the same name on one element; JUCE's parser keeps both, and the
// tree built from it then disagrees with the text about which value counts.
// True when JUCE's number parser would overflow its int exponent on the text (undefined behaviour):
// a number whose exponent has more than nine significant digits. Saved values have at most three.
bool hasOverflowingExponent(const juce::String& value)
{
    auto p = value.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    bool point = false;
    for (;; ++p)
    {
        if (*p == '.' && !point)
            point = true;
        else if (!p.isDigit())
            break;
    }
    if (*p != 'e' && *p != 'E')
        return false;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    int significantDigits = 0;
    for (; p.isDigit(); ++p)
        ++significantDigits;
    return significantDigits > 9;
}

// Every element's attribute names are unique and every value is safe to read as a number.
bool hasReadableAttributes(const juce::XmlElement& element)
{
    const int count = element.getNumAttributes();
    for (int i = 0; i < count; ++i)
    {
        if (hasOverflowingExponent(element.getAttributeValue(i)))
            return false;
        for (int j = i + 1; j < count; ++j)
            if (element.getAttributeName(i) == element.getAttributeName(j))
                return false;
    }
    for (auto* child : element.getChildIterator())
        if (!hasReadableAttributes(*child))
            return false;
    return true;
}

// True when the text has the shape every saved state has: an optional XML declaration, then one root
// element with only attributes and child elements, white space between. JUCE's parser can loop forever
// on some malformed input (a processing instruction among the elements was found so), so nothing else
// reaches it.
bool hasStateShape(const char* text, int length)
{
    int i = 0;
    const auto skipSpace = [&] {
        while (i < length && juce::CharacterFunctions::isWhitespace(text[i]))
            ++i;
    };
    const auto skipName = [&] {
        const int start = i;
        while (i < length && (juce::CharacterFunctions::isLetterOrDigit(text[i]) || text[i] == '_' ||
                              text[i] == '-' || text[i] == '.' || text[i] == ':'))
            ++i;
        return i > start;
    };
    skipSpace();
    if (length - i >= 5 && std::memcmp(text + i, "<?xml", 5) == 0)
    {
        i += 5;
        while (i + 1 < length && !(text[i] == '?' && text[i + 1] == '>'))
            if (text[i++] == '<')
                return false;
        if (i + 1 >= length)
            return false;
        i += 2;
    }
    int depth = 0;
    bool rootSeen = false;
    for (;;)
    {
        skipSpace();
        if (i >= length)
            return rootSeen && depth == 0;
        if (text[i++] != '<')
            return false; // text between elements
        if (i < length && text[i] == '/')
        {
            ++i;
            if (!skipName())
                return false;
            skipSpace();
            if (i >= length || text[i++] != '>' || --depth < 0)
                return false;
            continue;
        }
        if ((depth == 0 && rootSeen) || !skipName())
            return false; // a second root, or a comment, declaration or processing instruction
        rootSeen = true;
        for (;;)
        {
            skipSpace();
            if (i >= length)
                return false;
            if (text[i] == '>')
            {
                ++i;
                ++depth;
                break;
            }
            if (text[i] == '/')
            {
                if (i + 1 >= length || text[i + 1] != '>')
                    return false;
                i += 2;
                break;
            }
            if (!skipName())
                return false;
            skipSpace();
            if (i >= length || text[i++] != '=')
                return false;
            skipSpace();
            if (i >= length || text[i++] != '"')
                return false;
            while (i < length && text[i] != '"')
                if (text[i++] == '<')
                    return false;
            if (i++ >= length)
                return false;
        }
    }
}

// JUCE's binary XML wrapper, read strictly. Its parser accepts a document cut off inside its first
// start tag (a truncated or half-written block) and returns the fragment; such a block must change
// nothing, so the text must also end where a complete document ends.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356u || length <= 0)
        return nullptr;
    const int available = std::min(sizeInBytes - 8, length);
    int end = available;
    while (end > 0 && (bytes[8 + end - 1] == 0 || juce::CharacterFunctions::isWhitespace(bytes[8 + end - 1])))
        --end;
    if (end == 0 || bytes[8 + end - 1] != '>')
        return nullptr;
    if (!isWellFormedUtf8(reinterpret_cast<const unsigned char*>(bytes + 8), available))
        return nullptr;
    // The text ends at its terminating zero.
    const auto* text = bytes + 8;
    const auto textLength = static_cast<int>(std::find(text, text + available, '\0') - text);
    if (!hasStateShape(text, textLength))
        return nullptr;
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !hasReadableAttributes(*xml))
        return nullptr;
    return xml;
}
} // namespace

HalcyraTidemarkProcessor::HalcyraTidemarkProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, juce::Identifier("PARAMETERS"), createParameterLayout())
{
    namespace id = parameter_ids;
    const auto bind = [this](const char* parameterId) {
        return RawParameter{parameters.getRawParameterValue(parameterId), defaultOf(parameters, parameterId)};
    };
    raw.preset = bind(id::preset);
    raw.profile = bind(id::profile);
    raw.levelerOn = bind(id::levelerOn);
    raw.targetLufs = bind(id::targetLufs);
    raw.levelerTime = bind(id::levelerTime);
    raw.maxBoost = bind(id::maxBoost);
    raw.maxCut = bind(id::maxCut);
    raw.limiterOn = bind(id::limiterOn);
    raw.limiterMode = bind(id::limiterMode);
    raw.detectionMode = bind(id::detectionMode);
    raw.ceiling = bind(id::ceiling);
    raw.bypass = bind(id::bypass);
    raw.deClip = bind(id::deClip);
    raw.binauralGuard = bind(id::binauralGuard);
    raw.binauralLimitLufs = bind(id::binauralLimitLufs);

    const auto speakers = describeSpeakers(juce::AudioChannelSet::stereo());
    speakerPositions = speakers.positions;

    presetTimer = std::make_unique<PresetSyncTimer>([this] { syncPresetAndTarget(); }, 100);
}

HalcyraTidemarkProcessor::~HalcyraTidemarkProcessor()
{
    // No timer callback may run on a half-destroyed processor, whichever thread destroys it.
    PresetSyncTimer::retire(std::move(presetTimer));
}

const juce::String HalcyraTidemarkProcessor::getName() const
{
    return "Halcyra Tidemark";
}

double HalcyraTidemarkProcessor::getTailLengthSeconds() const
{
    return 2.5;
}
bool HalcyraTidemarkProcessor::acceptsMidi() const
{
    return false;
}
bool HalcyraTidemarkProcessor::producesMidi() const
{
    return false;
}
bool HalcyraTidemarkProcessor::hasEditor() const
{
    return true;
}

// One program. Named "Default" rather than left empty: VST3 publishes programs as a program list,
// and hosts and validators reject an entry without a name.
int HalcyraTidemarkProcessor::getNumPrograms()
{
    return 1;
}
int HalcyraTidemarkProcessor::getCurrentProgram()
{
    return 0;
}
void HalcyraTidemarkProcessor::setCurrentProgram(int) {}
const juce::String HalcyraTidemarkProcessor::getProgramName(int index)
{
    return index == 0 ? "Default" : "";
}
void HalcyraTidemarkProcessor::changeProgramName(int, const juce::String&) {}

bool HalcyraTidemarkProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input =
        layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainInputChannelSet();
    const auto output =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    if (input != output || input.isDisabled())
        return false;
    return isSupportedLayout(input);
}

float HalcyraTidemarkProcessor::RawParameter::read() const noexcept
{
    const float v = value->load();
    return std::isfinite(v) ? v : fallback;
}

EngineSettings HalcyraTidemarkProcessor::getEngineSettings() const
{
    EngineSettings s;
    const int presetIndex = std::clamp(static_cast<int>(raw.preset.read()), 0, customPresetIndex);
    s.deClip = raw.deClip.isOn();
    s.levelerOn = raw.levelerOn.isOn();
    s.targetLufs = presetIndex < customPresetIndex ? standardPresetTargets[static_cast<size_t>(presetIndex)]
                                                   : static_cast<double>(raw.targetLufs.read());
    s.levelerTime = raw.levelerTime.read();
    s.maxBoost = raw.maxBoost.read();
    s.maxCut = raw.maxCut.read();
    s.profile = static_cast<int32_t>(raw.profile.read());
    s.limiterOn = raw.limiterOn.isOn();
    s.limiterMode =
        static_cast<int>(raw.limiterMode.read()) == 1 ? LimiterMode::Punch : LimiterMode::Transparent;
    s.detectionMode =
        static_cast<int>(raw.detectionMode.read()) == 1 ? DetectionMode::Rms : DetectionMode::Peak;
    s.ceiling = raw.ceiling.read();
    s.binauralGuard = raw.binauralGuard.isOn();
    s.binauralLimitLufs = raw.binauralLimitLufs.read();
    s.bypass = raw.bypass.isOn();
    return s;
}

void HalcyraTidemarkProcessor::prepareToPlay(double sampleRate, int)
{
    auto speakers =
        describeSpeakers(getBusCount(false) > 0 ? getChannelLayoutOfBus(false, 0) : juce::AudioChannelSet());
    speakerWeights = std::move(speakers.weights);
    speakerPositions = std::move(speakers.positions);

    const int numChannels = std::max(1, getTotalNumOutputChannels());
    engine.prepare(sampleRate, numChannels, speakerWeights, speakerPositions);
    // The host's bypass as the last block had it, so a prepare between bypassed blocks starts bypassed.
    EngineSettings settings = getEngineSettings();
    settings.bypass = settings.bypass || hostBypassed;
    engine.applySettings(settings);
    engine.clearMeterHistory();

    const int latency = engine.latencySamples();
    if (latency != getLatencySamples())
        setLatencySamples(latency);

    meters.channelCount = numChannels;
    meters.latencySamples = latency;
    meters.sampleRate = static_cast<float>(sampleRate);
}

void HalcyraTidemarkProcessor::releaseResources()
{
    engine.reset();
}

void HalcyraTidemarkProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock(buffer, false);
}

// The host's own bypass switch: the engine's bypass, a crossfade to the input delayed by the reported
// latency, so pressing it neither shifts the audio nor clicks. The library's default would pass the input
// through undelayed (and unfiltered, NaN included).
void HalcyraTidemarkProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock(buffer, true);
}

void HalcyraTidemarkProcessor::runBlock(juce::AudioBuffer<float>& buffer, bool hostBypassedNow)
{
    juce::ScopedNoDenormals noDenormals;

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear(ch, 0, numSamples);

    if (numOutputs == 0 || numSamples == 0)
        return;

    hostBypassed = hostBypassedNow;
    EngineSettings settings = getEngineSettings();
    settings.bypass = settings.bypass || hostBypassed;
    engine.applySettings(settings);
    if (resetRequested.exchange(false))
        engine.clearMeterHistory();

    engine.process(buffer.getArrayOfWritePointers(), numOutputs, numSamples);
    publishMeters(numOutputs);
}

void HalcyraTidemarkProcessor::publishMeters(int32_t numChannels)
{
    const EngineReadings r = engine.readings();
    meters.inMomentaryLufs = static_cast<float>(r.inMomentaryLufs);
    meters.inShortTermLufs = static_cast<float>(r.inShortTermLufs);
    meters.inIntegratedLufs = static_cast<float>(r.inIntegratedLufs);
    meters.inLoudnessRangeLu = static_cast<float>(r.inLoudnessRangeLu);
    meters.inTruePeakDbtp = linearToDb(r.inTruePeakHold);
    meters.outMomentaryLufs = static_cast<float>(r.outMomentaryLufs);
    meters.outShortTermLufs = static_cast<float>(r.outShortTermLufs);
    meters.outIntegratedLufs = static_cast<float>(r.outIntegratedLufs);
    meters.outLoudnessRangeLu = static_cast<float>(r.outLoudnessRangeLu);
    meters.outTruePeakDbtp = linearToDb(r.outTruePeakHold);
    meters.levelerGainDb = static_cast<float>(r.levelerGainDb);
    meters.transientGainDb = static_cast<float>(r.transientGainDb);
    meters.limiterGainDb = r.limiterGainDb;
    meters.inPeakDbfs = linearToDb(r.inSamplePeak);
    meters.outPeakDbfs = linearToDb(r.outSamplePeak);
    meters.binauralIntegratedLufs = static_cast<float>(r.binauralIntegratedLufs);
    meters.binauralGapLu = static_cast<float>(r.binauralGapLu);
    meters.binauralGuardGainDb = static_cast<float>(r.guardLevelerOffsetDb + r.guardTrimDb);
    meters.binauralGuardActive = r.guardReducing ? 1 : 0;
    meters.binauralGapValid = r.binauralGapValid ? 1 : 0;
    meters.latencySamples = engine.latencySamples();
    meters.channelCount = numChannels;
    meters.sampleRate = static_cast<float>(engine.getSampleRate());
}

void HalcyraTidemarkProcessor::resetMeters()
{
    resetRequested = true;
    meters.inTruePeakDbtp = -240.0f;
    meters.outTruePeakDbtp = -240.0f;
    meters.inIntegratedLufs = -120.0f;
    meters.outIntegratedLufs = -120.0f;
    meters.inLoudnessRangeLu = 0.0f;
    meters.outLoudnessRangeLu = 0.0f;
    meters.binauralIntegratedLufs = -120.0f;
    meters.binauralGapLu = 0.0f;
    meters.binauralGuardActive = 0;
    meters.binauralGapValid = 0;
}

void HalcyraTidemarkProcessor::syncPresetAndTarget()
{
    // A state load sets what this compares with; both run under the slots' lock.
    const std::scoped_lock guard(slots.getLock());
    auto* preset = parameters.getParameter(parameter_ids::preset);
    auto* target = parameters.getParameter(parameter_ids::targetLufs);
    if (preset == nullptr || target == nullptr)
        return;

    const int index =
        std::clamp(static_cast<int>(std::lround(4.0f * preset->getValue())), 0, customPresetIndex);
    const double targetValue = target->convertFrom0to1(target->getValue());
    const bool standard = index < customPresetIndex;
    const bool offStandard =
        standard && std::abs(targetValue - standardPresetTargets[static_cast<size_t>(index)]) > 0.05;

    if (index != lastPresetIndex)
    {
        lastPresetIndex = index;
        if (offStandard)
            target->setValueNotifyingHost(
                target->convertTo0to1(static_cast<float>(standardPresetTargets[static_cast<size_t>(index)])));
    }
    else if (offStandard && targetValue != lastTargetLufs)
    {
        // Only a target moved since the last tick or load makes the preset "Custom": a loaded state keeps
        // the preset and target it was saved with.
        preset->setValueNotifyingHost(preset->convertTo0to1(static_cast<float>(customPresetIndex)));
        lastPresetIndex = customPresetIndex;
    }
    lastTargetLufs = target->convertFrom0to1(target->getValue());
}

void HalcyraTidemarkProcessor::notePresetAndTargetLoaded()
{
    auto* preset = parameters.getParameter(parameter_ids::preset);
    auto* target = parameters.getParameter(parameter_ids::targetLufs);
    if (preset == nullptr || target == nullptr)
        return;
    lastPresetIndex = std::clamp(static_cast<int>(std::lround(4.0f * preset->getValue())), 0, customPresetIndex);
    lastTargetLufs = target->convertFrom0to1(target->getValue());
}

void HalcyraTidemarkProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const std::scoped_lock guard(slots.getLock());
    auto state = parameters.copyState();
    for (auto ab = state.getChildWithName("AB"); ab.isValid(); ab = state.getChildWithName("AB"))
        state.removeChild(ab, nullptr);

    slots.captureActive(parameters);
    state.appendChild(slots.toValueTree(), nullptr);
    state.setProperty("uiExpanded", uiExpanded.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

bool HalcyraTidemarkProcessor::canLoadStateInformation(const void* data, int sizeInBytes) const
{
    const auto xml = readStateXml(data, sizeInBytes);
    return xml != nullptr && xml->hasTagName(parameters.state.getType());
}

void HalcyraTidemarkProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A block that is not ours, or not XML at all, changes nothing.
    auto xml = readStateXml(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;

    const std::scoped_lock guard(slots.getLock());
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;
    const auto ab = tree.getChildWithName("AB");
    uiExpanded = static_cast<bool>(tree.getProperty("uiExpanded", false));
    if (ab.isValid())
        tree.removeChild(ab, nullptr);

    // Parameters the state does not mention keep their values (JUCE 7 would reset them to defaults).
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (!tree.getChildWithProperty("id", ranged->getParameterID()).isValid())
            {
                juce::ValueTree param("PARAM");
                param.setProperty("id", ranged->getParameterID(), nullptr);
                param.setProperty("value", ranged->convertFrom0to1(ranged->getValue()), nullptr);
                tree.appendChild(param, nullptr);
            }
    parameters.replaceState(tree);
    // The loaded preset and target are taken as they were saved, whether or not the saving instance's
    // timer had reconciled them yet.
    notePresetAndTargetLoaded();
    slots.restoreFrom(ab);
    slots.captureActive(parameters);
}

juce::AudioProcessorEditor* HalcyraTidemarkProcessor::createEditor()
{
    return new HalcyraTidemarkEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalcyraTidemarkProcessor();
}
