#pragma once

#include <array>

// The window's zoom: the listed sizes and the choice of one that fits the screen. Plain arithmetic on
// physical pixels, so the rule can be checked without a display.
namespace windowzoom
{
// The listed zooms in percent, smallest first; 100 is the window as laid out.
constexpr std::array<int, 7> percents{75, 85, 100, 125, 150, 175, 200};
constexpr int defaultPercent = 100;

bool isListed(int percent) noexcept;

// The window's size in logical pixels at a zoom: round(size * zoom).
int zoomed(int size, int percent) noexcept;

// The largest listed zoom not above `chosen` at which a window laid out at width x height logical
// pixels, shown on a display of `displayScale` (1.5 at 150 %), fits inside a work area of
// workWidth x workHeight physical pixels; the smallest listed zoom when none fits. A work area of no
// size (no display known) leaves `chosen` as it is.
int fittingPercent(int chosen, int width, int height, int workWidth, int workHeight,
                   double displayScale) noexcept;

// The listed zoom one step larger (+1) or smaller (-1) than `current`, held at the ends.
int step(int current, int direction) noexcept;
} // namespace windowzoom
