#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <mutex>
#include <vector>

// One stored parameter value: the ID and its normalised (0..1) value.
struct SlotEntry
{
    juce::String id;
    float value = 0.0f;
};

// The A/B settings store: two complete settings the user switches between from the top bar.
// The active slot follows the live parameters; it is captured before every read and every save.
// All operations run off the audio thread; one lock serialises them against a host that saves or
// loads the state on another thread.
class SettingsSlots
{
public:
    SettingsSlots();

    void captureActive(juce::AudioProcessorValueTreeState& parameters);
    void selectSlot(juce::AudioProcessorValueTreeState& parameters, int32_t index);
    void copyActiveToOther(juce::AudioProcessorValueTreeState& parameters);

    // The "AB" element of the saved state, and its reading back (a missing element clears the flags).
    juce::ValueTree toValueTree();
    void restoreFrom(const juce::ValueTree& ab);

    int32_t getActive() const;
    bool isValid(int slot) const;
    std::vector<SlotEntry> getEntries(int slot) const;

    // Held by save and load around their whole work, so a slot operation never interleaves with them.
    std::recursive_mutex& getLock() { return lock; }

    std::vector<juce::String> excludedIds{"bypass"};

private:
    mutable std::recursive_mutex lock;
    std::array<std::vector<SlotEntry>, 2> slotEntries;
    std::array<bool, 2> valid{false, false};
    std::atomic<int32_t> active{0};
};
