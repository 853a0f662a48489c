#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

// The processor's 100 ms message-thread tick. A host may destroy the processor on a thread other than the
// one JUCE delivers timer callbacks on (on Linux a plug-in runs its own message thread), where stopping a
// JUCE timer does not wait for a callback already running. `retire` makes sure none is running or will
// run before the processor goes; the timer itself is deleted only where no callback can be in flight.
class PresetSyncTimer final : private juce::Timer
{
public:
    PresetSyncTimer(std::function<void()> tickToRun, int periodMs);
    ~PresetSyncTimer() override;

    static void retire(std::unique_ptr<PresetSyncTimer> timer);

private:
    void timerCallback() override;

    std::mutex lock;
    std::function<void()> tick;
};
