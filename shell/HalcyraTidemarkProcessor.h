#pragma once

#include "EngineSettings.h"
#include "LoudnessEngine.h"
#include "MeterReadings.h"
#include "ParameterLayout.h"
#include "PresetSyncTimer.h"
#include "SettingsSlots.h"
#include "SpeakerPosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

// The object a host creates for every instance: parameters, the loudness engine, the published
// meter readings and the A/B settings store.
class HalcyraTidemarkProcessor : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    HalcyraTidemarkProcessor();
    ~HalcyraTidemarkProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // Asked by the VST3 wrapper before it applies anything of a state (its host bypass included): true
    // when setStateInformation would take the block.
    bool canLoadStateInformation(const void* data, int sizeInBytes) const override;

    // Effective engine settings from the parameters' atomic raw values; callable from any thread.
    EngineSettings getEngineSettings() const;

    // Clears the displayed integrated loudness, LRA and true-peak holds at once; the next block
    // clears the engine's history.
    void resetMeters();

    // Keeps the standard preset and "targetLufs" consistent; the body of the 100 ms timer.
    void syncPresetAndTarget();

    juce::AudioProcessorValueTreeState parameters;
    LoudnessEngine engine;
    std::vector<double> speakerWeights{1.0, 1.0};
    std::vector<SpeakerPosition> speakerPositions;
    MeterReadings meters;
    SettingsSlots slots;
    // Written by the editor on the message thread, read by saves a host may make on another thread.
    std::atomic<bool> uiExpanded{false};
    int32_t lastPresetIndex = -1;
    // The target the timer saw on its previous tick, or the one a state load brought.
    double lastTargetLufs = std::numeric_limits<double>::quiet_NaN();
    std::atomic<bool> resetRequested{false};

private:
    void publishMeters(int32_t numChannels);
    void runBlock(juce::AudioBuffer<float>& buffer, bool hostBypassedNow);
    void notePresetAndTargetLoaded();

    // A parameter's value as the engine reads it. A host can send a value that is not a number (JUCE
    // stores it as it comes); the engine then gets the parameter's default instead, so its state never
    // holds a NaN.
    struct RawParameter
    {
        std::atomic<float>* value = nullptr;
        float fallback = 0.0f;
        float read() const noexcept;
        bool isOn() const noexcept { return read() > 0.5f; }
    };
    struct RawParameters
    {
        RawParameter preset;
        RawParameter profile;
        RawParameter levelerOn;
        RawParameter targetLufs;
        RawParameter levelerTime;
        RawParameter maxBoost;
        RawParameter maxCut;
        RawParameter limiterOn;
        RawParameter limiterMode;
        RawParameter detectionMode;
        RawParameter ceiling;
        RawParameter bypass;
        RawParameter deClip;
        RawParameter binauralGuard;
        RawParameter binauralLimitLufs;
    };
    RawParameters raw;
    // The 100 ms tick that runs syncPresetAndTarget on the message thread; retired first on destruction.
    std::unique_ptr<PresetSyncTimer> presetTimer;
    // Whether the host's own bypass switch had the last block bypassed (audio thread, and prepare).
    bool hostBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalcyraTidemarkProcessor)
};
