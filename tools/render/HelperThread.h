#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A second thread that runs one task at a time for its owner: the render hands it file reading, writing
// and quality-control metering of neighbouring stretches while the processor works on its own. Each
// start() is paired with a wait(); wait() makes the task's writes visible to the caller.
class HelperThread
{
public:
    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs task on the helper; the previous task must have been waited for.
    void start(std::function<void()> task);
    void wait();

private:
    void loop();

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool busy = false, quitting = false;
    std::thread thread;
};
