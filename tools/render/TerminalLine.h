#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

// One line of progress on standard error, redrawn at most five times a second. It is cleared by writing
// spaces over it: Windows consoles show escape sequences as text unless told otherwise.
class TerminalLine
{
public:
    explicit TerminalLine(bool enabled) : on(enabled) {}
    ~TerminalLine() { clear(); }
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    // Draws text, unless the line was drawn less than 200 ms ago and force is false.
    void show(const std::string& text, bool force = false)
    {
        if (!on)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown && !force && now - last < std::chrono::milliseconds(200))
            return;
        last = now;
        shown = true;
        const int length = std::fprintf(stderr, "\r%s", text.c_str());
        width = std::max(width, length - 1);
        std::fflush(stderr);
    }

    void clear()
    {
        if (on && shown)
        {
            std::fprintf(stderr, "\r%*s\r", width, "");
            std::fflush(stderr);
        }
        shown = false;
    }

private:
    bool on, shown = false;
    int width = 0;
    std::chrono::steady_clock::time_point last{};
};
