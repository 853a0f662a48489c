#include "WindowZoom.h"

#include <algorithm>
#include <cmath>

namespace windowzoom
{
bool isListed(int percent) noexcept
{
    return std::find(percents.begin(), percents.end(), percent) != percents.end();
}

int zoomed(int size, int percent) noexcept
{
    return (int)std::lround((double)size * (double)percent / 100.0);
}

int fittingPercent(int chosen, int width, int height, int workWidth, int workHeight,
                   double displayScale) noexcept
{
    if (workWidth <= 0 || workHeight <= 0 || !(displayScale > 0.0))
        return chosen;
    const auto fits = [&](int percent)
    {
        return (double)zoomed(width, percent) * displayScale <= (double)workWidth + 1e-6 &&
               (double)zoomed(height, percent) * displayScale <= (double)workHeight + 1e-6;
    };
    for (auto it = percents.rbegin(); it != percents.rend(); ++it)
        if (*it <= chosen && fits(*it))
            return *it;
    return percents.front();
}

int step(int current, int direction) noexcept
{
    if (direction > 0)
    {
        for (const auto p : percents)
            if (p > current)
                return p;
        return percents.back();
    }
    for (auto it = percents.rbegin(); it != percents.rend(); ++it)
        if (*it < current)
            return *it;
    return percents.front();
}
} // namespace windowzoom
