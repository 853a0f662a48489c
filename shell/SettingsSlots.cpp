#include "SettingsSlots.h"

#include <algorithm>
#include <cmath>

SettingsSlots::SettingsSlots() = default;

void SettingsSlots::captureActive(juce::AudioProcessorValueTreeState& parameters)
{
    const std::scoped_lock guard(lock);
    auto& entries = slotEntries[static_cast<size_t>(active.load())];
    entries.clear();
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        if (std::find(excludedIds.begin(), excludedIds.end(), id) != excludedIds.end())
            continue;
        entries.push_back({id, ranged->getValue()});
    }
    valid[static_cast<size_t>(active.load())] = true;
}

void SettingsSlots::selectSlot(juce::AudioProcessorValueTreeState& parameters, int32_t index)
{
    const std::scoped_lock guard(lock);
    const int32_t target = std::clamp<int32_t>(index, 0, 1);
    if (target == active.load())
        return;

    captureActive(parameters);
    const auto from = static_cast<size_t>(active.load());
    const auto to = static_cast<size_t>(target);
    if (!valid[to])
    {
        slotEntries[to] = slotEntries[from];
        valid[to] = true;
    }
    active = target;

    for (const auto& entry : slotEntries[to])
    {
        auto* parameter = parameters.getParameter(entry.id);
        if (parameter == nullptr)
            continue;
        if (std::abs(parameter->getValue() - entry.value) > 1e-6f)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(entry.value);
            parameter->endChangeGesture();
        }
    }
}

void SettingsSlots::copyActiveToOther(juce::AudioProcessorValueTreeState& parameters)
{
    const std::scoped_lock guard(lock);
    captureActive(parameters);
    const auto from = static_cast<size_t>(active.load());
    const auto other = 1 - from;
    slotEntries[other] = slotEntries[from];
    valid[other] = true;
}

juce::ValueTree SettingsSlots::toValueTree()
{
    const std::scoped_lock guard(lock);
    juce::ValueTree ab("AB");
    ab.setProperty("active", active.load(), nullptr);
    for (int slot = 0; slot < 2; ++slot)
    {
        juce::ValueTree child("SLOT");
        child.setProperty("index", slot, nullptr);
        child.setProperty("valid", valid[static_cast<size_t>(slot)], nullptr);
        for (const auto& entry : slotEntries[static_cast<size_t>(slot)])
            child.setProperty(entry.id, static_cast<double>(entry.value), nullptr);
        ab.appendChild(child, nullptr);
    }
    return ab;
}

void SettingsSlots::restoreFrom(const juce::ValueTree& ab)
{
    const std::scoped_lock guard(lock);
    if (!ab.isValid())
    {
        valid = {false, false};
        active = 0;
        return;
    }
    active = std::clamp<int32_t>(static_cast<int32_t>(ab.getProperty("active", 0)), 0, 1);
    for (const auto& child : ab)
    {
        const auto n = static_cast<size_t>(std::clamp<int>(static_cast<int>(child.getProperty("index", 0)), 0, 1));
        valid[n] = static_cast<bool>(child.getProperty("valid", false));
        auto& entries = slotEntries[n];
        entries.clear();
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName(i);
            if (name == juce::Identifier("index") || name == juce::Identifier("valid"))
                continue;
            entries.push_back({name.toString(), static_cast<float>(child.getProperty(name).toString().getDoubleValue())});
        }
    }
}

int32_t SettingsSlots::getActive() const { return active.load(); }

bool SettingsSlots::isValid(int slot) const
{
    const std::scoped_lock guard(lock);
    return valid[static_cast<size_t>(std::clamp(slot, 0, 1))];
}

std::vector<SlotEntry> SettingsSlots::getEntries(int slot) const
{
    const std::scoped_lock guard(lock);
    return slotEntries[static_cast<size_t>(std::clamp(slot, 0, 1))];
}
