/*
 * Keeps one thread alive for the owner's tasks: start() stores a task and sets busy, loop() runs
 * it with the mutex released, and wait() blocks until busy is cleared.
 */
#include "HelperThread.h"

#include <utility>

HelperThread::HelperThread() : thread([this] { loop(); }) {}

HelperThread::~HelperThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

void HelperThread::start(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending = std::move(task);
        busy = true;
    }
    changed.notify_all();
}

void HelperThread::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return !busy; });
}

void HelperThread::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        changed.wait(lock, [this] { return quitting || busy; });
        // Checked before quitting, so a task already handed over still runs when the destructor
        // asks the thread to stop.
        if (busy)
        {
            auto task = std::move(pending);
            lock.unlock();
            task();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
        else
        {
            return;
        }
    }
}
