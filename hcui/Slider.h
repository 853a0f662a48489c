#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// juce::Slider with a fine drag: Shift makes the drag extent six times longer.
class Slider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    static constexpr int dragExtent = 220;
    static constexpr int fineDragExtent = 1320;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

private:
    void setDragExtentFor(const juce::MouseEvent&);
};
} // namespace hcui
