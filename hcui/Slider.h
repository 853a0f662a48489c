#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace hcui
{
// juce::Slider with a fine drag: Shift makes the drag extent six times longer. From the keyboard: arrows
// move by a step of ten intervals (Shift: one interval, the fine step), Page Up/Down by ten steps,
// Home/End to the range ends, Delete/Backspace to the double-click value; each key press reaches the
// listeners (a parameter attachment) as one drag, so hosts record one gesture.
class Slider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    static constexpr int dragExtent = 220;
    static constexpr int fineDragExtent = 1320;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    bool keyPressed(const juce::KeyPress&) override;

    // Screen readers read the tooltip as the slider's description too.
    void setTooltip(const juce::String&) override;

private:
    // The value a key moves to, before the range snaps it; none for keys the slider leaves alone.
    std::optional<double> valueForKey(const juce::KeyPress&) const;
    void setDragExtentFor(const juce::MouseEvent&);
};
} // namespace hcui
