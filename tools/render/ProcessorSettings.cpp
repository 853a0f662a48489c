#include "ProcessorSettings.h"

#include "HalcyraTidemarkProcessor.h"

#include <cmath>

namespace processor_settings
{
namespace
{
std::string valueText(double v)
{
    return juce::String(v, 3).trimCharactersAtEnd("0").trimCharactersAtEnd(".").toStdString();
}

std::string rangeText(juce::RangedAudioParameter& p)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&p))
        return "an index from 0 to " + std::to_string(choice->choices.size() - 1);
    if (dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr)
        return "0 or 1";
    const auto& r = p.getNormalisableRange();
    const auto unit = p.getLabel().toStdString();
    return valueText(r.start) + " to " + valueText(r.end) + (unit.empty() ? "" : " " + unit);
}

bool inRange(juce::RangedAudioParameter& p, double v)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&p))
        return v == std::floor(v) && v >= 0 && v < choice->choices.size();
    if (dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr)
        return v == 0.0 || v == 1.0;
    const auto& r = p.getNormalisableRange();
    return v >= r.start - 1e-6 && v <= r.end + 1e-6;
}

void set(juce::RangedAudioParameter& p, double v)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost(p.convertTo0to1(static_cast<float>(v)));
    p.endChangeGesture();
}

double current(juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1(p.getValue());
}
} // namespace

std::string loadState(HalcyraTidemarkProcessor& processor, const juce::MemoryBlock& block)
{
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    if (xml == nullptr || !xml->hasTagName(processor.parameters.state.getType()))
        return "not a state block saved by Halcyra Tidemark";
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    return {};
}

std::string applySettings(HalcyraTidemarkProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    bool presetGiven = false, targetGiven = false;
    std::string targetOption;
    for (const auto& s : settings)
    {
        auto* p = processor.parameters.getParameter(s.id);
        if (p == nullptr)
            return "unknown parameter ID \"" + s.id + "\"";
        if (!inRange(*p, s.value))
            return s.option + ": outside the range of \"" + s.id + "\" (" + rangeText(*p) + ")";
        set(*p, s.value);
        presetGiven = presetGiven || s.id == parameter_ids::preset;
        if (s.id == parameter_ids::targetLufs)
        {
            targetGiven = true;
            targetOption = s.option;
        }
    }

    auto& preset = *processor.parameters.getParameter(parameter_ids::preset);
    auto& target = *processor.parameters.getParameter(parameter_ids::targetLufs);
    if (targetGiven && !presetGiven)
        set(preset, customPresetIndex);
    const int index = static_cast<int>(std::lround(current(preset)));
    if (targetGiven && index < customPresetIndex &&
        std::abs(current(target) - standardPresetTargets[static_cast<size_t>(index)]) > 0.05)
        return targetOption + " contradicts the preset \"" + presetNames()[index].toStdString() + "\" (" +
               valueText(standardPresetTargets[static_cast<size_t>(index)]) + " LUFS); use --preset Custom";

    processor.syncPresetAndTarget();
    return {};
}

std::vector<std::pair<std::string, std::string>> describe(HalcyraTidemarkProcessor& processor)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto* parameter : processor.getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            auto text = p->getCurrentValueAsText();
            const auto unit = p->getLabel();
            if (unit.isNotEmpty())
                text << " " << unit;
            out.emplace_back(p->getParameterID().toStdString(), text.toStdString());
        }
    return out;
}
} // namespace processor_settings
