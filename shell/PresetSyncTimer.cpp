#include "PresetSyncTimer.h"

PresetSyncTimer::PresetSyncTimer(std::function<void()> tickToRun, int periodMs) : tick(std::move(tickToRun))
{
    startTimer(periodMs);
}

PresetSyncTimer::~PresetSyncTimer()
{
    stopTimer();
}

void PresetSyncTimer::timerCallback()
{
    const std::scoped_lock guard(lock);
    if (tick)
        tick();
}

void PresetSyncTimer::retire(std::unique_ptr<PresetSyncTimer> timer)
{
    if (timer == nullptr)
        return;
    timer->stopTimer();
    {
        // Waits out a callback running now; one about to start finds nothing to run.
        const std::scoped_lock guard(timer->lock);
        timer->tick = nullptr;
    }
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
        return; // deleted here: no callback can be in flight on this thread
    auto* retired = timer.release();
    if (!juce::MessageManager::callAsync([retired] { delete retired; }))
        delete retired; // the message thread has stopped: nothing can call it any more
}
