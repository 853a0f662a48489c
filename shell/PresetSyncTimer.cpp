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
    // JUCE calls a timer without its lock, after choosing it: on the message thread a callback may be
    // between the two, so the timer is not deleted from here. Deleting it later on the message thread
    // raced with JUCE's shutdown when this was the last instance, and waiting for that thread can stall
    // (a host or a tool that does not run it). The stopped timer, a hundred bytes, is left.
    timer.release();
}
