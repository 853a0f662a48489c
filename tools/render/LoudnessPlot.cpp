/*
 * Draws a render report as an image: short-term loudness of input and output over programme time,
 * with the target and ceiling as dashed lines. draw() first fixes the plot area and the value
 * ranges, since the lambda at() maps seconds and decibels to pixels from them and the grid,
 * reference lines and curves all go through it. niceStep() chooses the grid spacing and
 * seriesPath() turns a row of readings into a path. Later drawing covers earlier, so the order
 * runs from grid to curves to legend.
 */
#include "LoudnessPlot.h"

#include "Fonts.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace loudness_plot
{
namespace
{
const juce::Colour inputColour{0xFF8A857B};
const juce::Colour ceilingColour{0xFFB3261E};

// Reading k is placed at the end of its hop: with a hop of 0.5 s the first lands at 0.5 s and the
// fourth at 2 s. A reading between two gaps yields a subpath with no line segment.
juce::Path seriesPath(const std::vector<float>& values, double hop,
                      const std::function<juce::Point<float>(double, double)>& at)
{
    juce::Path p;
    bool penDown = false;
    for (size_t k = 0; k < values.size(); ++k)
    {
        const double v = values[k];
        // Written as a negated comparison so that a NaN reading also counts as silence and never
        // reaches the path.
        if (!(v > -119.999))
        {
            penDown = false; // silence leaves a gap
            continue;
        }
        const auto pt = at(static_cast<double>(k + 1) * hop, v);
        if (penDown)
            p.lineTo(pt);
        else
            p.startNewSubPath(pt);
        penDown = true;
    }
    return p;
}

// Rounds the raw spacing up to 1, 2, 5 or 10 times a power of ten, so there are at most about
// targetTicks intervals. A span of 60 with 8 ticks gives 7.5, magnitude 1 and a step of 10. The
// span must be positive, because its logarithm is taken and the callers' loops advance by the
// result.
double niceStep(double span, int targetTicks)
{
    const double raw = span / std::max(1, targetTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10.0 * magnitude;
}

juce::String fixed(double v, int decimals)
{
    return juce::String(v, decimals);
}

// Literals with non-ASCII characters must reach juce::String as UTF-8.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}
} // namespace

juce::Image draw(const RenderReport& r, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(hcui::paper);

    // The margins hold the text drawn outside the frame: decibel labels and the rotated title at
    // the left, two heading lines above, time labels and the axis title below.
    const auto plot = juce::Rectangle<float>(84.0f, 64.0f, static_cast<float>(width) - 84.0f - 28.0f,
                                             static_cast<float>(height) - 64.0f - 70.0f);

    // Vertical range: the measured short-term readings, the target and the ceiling, in whole 6 dB steps.
    double low = std::min(r.targetLufs, r.ceilingDbtp), high = std::max(r.targetLufs, r.ceilingDbtp);
    // Silent readings are skipped with the same threshold as in seriesPath(), otherwise one pause
    // would stretch the axis down to its floor.
    for (const auto* s : {&r.inShortTermLufs, &r.outShortTermLufs})
        for (const float v : *s)
            if (v > -119.999f)
            {
                low = std::min(low, static_cast<double>(v));
                high = std::max(high, static_cast<double>(v));
            }
    // Leaves 3 dB of room below and 2 dB above before rounding outwards. With a lowest value of
    // -40 and a highest of -1, the axis runs from -48 to 6. The limits of -80 and 12 cut off
    // extreme values, which at() then pins to the edge.
    low = std::max(-80.0, std::floor((low - 3.0) / 6.0) * 6.0);
    high = std::min(12.0, std::ceil((high + 2.0) / 6.0) * 6.0);
    // The minimum keeps an empty programme from dividing by zero in at() and from giving
    // niceStep() a zero span.
    const double duration = std::max(r.durationSeconds(), 0.1);

    auto at = [&](double seconds, double db)
    {
        const double x = plot.getX() + plot.getWidth() * std::clamp(seconds / duration, 0.0, 1.0);
        const double y =
            plot.getBottom() - plot.getHeight() * (std::clamp(db, low, high) - low) / (high - low);
        return juce::Point<float>(static_cast<float>(x), static_cast<float>(y));
    };

    // Grid and axes.
    const auto labelFont = hcui::bodyFont(12.0f);
    g.setFont(labelFont);
    const double yStep = niceStep(high - low, 8);
    // Starts at the first multiple of the step inside the range, so labels are round numbers: from
    // -48 with a step of 10 the first line is at -40. The small tolerance keeps the last line when
    // repeated addition overshoots slightly.
    for (double db = std::ceil(low / yStep) * yStep; db <= high + 1e-9; db += yStep)
    {
        const float y = at(0.0, db).y;
        g.setColour(hcui::rule.withAlpha(0.6f));
        g.drawHorizontalLine(static_cast<int>(std::lround(y)), plot.getX(), plot.getRight());
        g.setColour(hcui::inkSoft);
        g.drawText(fixed(db, 0), juce::Rectangle<float>(plot.getX() - 52.0f, y - 8.0f, 44.0f, 16.0f),
                   juce::Justification::centredRight);
    }
    const double xStep = niceStep(duration, 10);
    for (double t = 0.0; t <= duration + 1e-9; t += xStep)
    {
        const float x = at(t, low).x;
        g.setColour(hcui::rule.withAlpha(0.6f));
        g.drawVerticalLine(static_cast<int>(std::lround(x)), plot.getY(), plot.getBottom());
        g.setColour(hcui::inkSoft);
        g.drawText(fixed(t, xStep < 1.0 ? 1 : 0),
                   juce::Rectangle<float>(x - 30.0f, plot.getBottom() + 6.0f, 60.0f, 16.0f),
                   juce::Justification::centredTop);
    }
    g.setColour(hcui::ink);
    g.drawRect(plot, 1.0f);

    g.setFont(hcui::bodyFont(13.0f, true));
    g.drawText("Programme time (s)",
               juce::Rectangle<float>(plot.getX(), plot.getBottom() + 28.0f, plot.getWidth(), 18.0f),
               juce::Justification::centred);
    {
        // The saved state confines the quarter turn to this title. The text box is centred on the
        // pivot, so it stays in place and reads from bottom to top.
        juce::Graphics::ScopedSaveState state(g);
        const auto centre = juce::Point<float>(24.0f, plot.getCentreY());
        g.addTransform(
            juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText("Short-term loudness (LUFS), ceiling (dBTP)",
                   juce::Rectangle<float>(centre.x - 200.0f, centre.y - 10.0f, 400.0f, 20.0f),
                   juce::Justification::centred);
    }

    // Title.
    g.setFont(hcui::displayFont(20.0f, true));
    g.setColour(hcui::ink);
    const auto name = juce::File::createFileWithoutCheckingPath(r.inputPath).getFileName();
    g.drawText(utf8("Halcyra Tidemark  \u00b7  ") + name,
               juce::Rectangle<float>(plot.getX(), 14.0f, plot.getWidth(), 26.0f),
               juce::Justification::centredLeft);
    g.setFont(hcui::bodyFont(12.0f));
    g.setColour(hcui::inkFaint);
    g.drawText("integrated " + fixed(r.input.integratedLufs, 1) + " to " + fixed(r.output.integratedLufs, 1) +
                   " LUFS   true peak " + fixed(r.input.truePeakDbtp, 1) + " to " +
                   fixed(r.output.truePeakDbtp, 1) + " dBTP",
               juce::Rectangle<float>(plot.getX(), 40.0f, plot.getWidth(), 18.0f),
               juce::Justification::centredLeft);

    // Reference lines, then the two curves.
    {
        // The clip keeps thick strokes from spilling over the frame, and ends with this scope.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(plot.toNearestInt());
        const float dashes[] = {7.0f, 5.0f};
        auto dashed = [&](double db, juce::Colour colour)
        {
            g.setColour(colour);
            g.drawDashedLine(juce::Line<float>(at(0.0, db), at(duration, db)), dashes, 2, 1.5f);
        };
        dashed(r.targetLufs, hcui::ink);
        dashed(r.ceilingDbtp, ceilingColour);

        // The input goes first so that the wider output curve stays visible where the two overlap.
        g.setColour(inputColour);
        g.strokePath(seriesPath(r.inShortTermLufs, r.hopSeconds, at), juce::PathStrokeType(1.6f));
        g.setColour(hcui::accent);
        g.strokePath(seriesPath(r.outShortTermLufs, r.hopSeconds, at), juce::PathStrokeType(2.2f));
    }

    // Legend, top right inside the plot.
    struct Entry
    {
        juce::String text;
        juce::Colour colour;
        bool dashed;
    };
    const Entry entries[] = {{"input short-term", inputColour, false},
                             {"output short-term", hcui::accent, false},
                             {"target " + fixed(r.targetLufs, 1) + " LUFS", hcui::ink, true},
                             {"ceiling " + fixed(r.ceilingDbtp, 1) + " dBTP", ceilingColour, true}};
    const auto legend = juce::Rectangle<float>(plot.getRight() - 200.0f, plot.getY() + 10.0f, 190.0f, 86.0f);
    // Nearly opaque, so curves passing behind the legend do not disturb its text.
    g.setColour(hcui::paper.withAlpha(0.92f));
    g.fillRect(legend);
    g.setColour(hcui::rule);
    g.drawRect(legend, 1.0f);
    g.setFont(labelFont);
    // y is the middle of a row, not its top: the samples lie on it and the 16 px text boxes start
    // 8 px above. Four rows 20 px apart end at 72 of the 86 px height, so another entry needs a
    // taller box.
    float y = legend.getY() + 12.0f;
    for (const auto& e : entries)
    {
        g.setColour(e.colour);
        const float dashes[] = {5.0f, 3.0f};
        const juce::Line<float> sample(legend.getX() + 10.0f, y, legend.getX() + 40.0f, y);
        if (e.dashed)
            g.drawDashedLine(sample, dashes, 2, 1.5f);
        else
            g.drawLine(sample, 2.0f);
        g.setColour(hcui::inkSoft);
        g.drawText(e.text, juce::Rectangle<float>(legend.getX() + 48.0f, y - 8.0f, 140.0f, 16.0f),
                   juce::Justification::centredLeft);
        y += 20.0f;
    }
    return image;
}
} // namespace loudness_plot
