#include "Slider.h"

namespace hcui
{
// Set on every event: the offset is measured from the press, so toggling Shift rescales the whole drag.
void Slider::setDragExtentFor(const juce::MouseEvent& e)
{
    setMouseDragSensitivity(e.mods.isShiftDown() ? fineDragExtent : dragExtent);
}

void Slider::mouseDown(const juce::MouseEvent& e)
{
    setDragExtentFor(e);
    juce::Slider::mouseDown(e);
}

void Slider::mouseDrag(const juce::MouseEvent& e)
{
    setDragExtentFor(e);
    juce::Slider::mouseDrag(e);
}

// JUCE builds the value text box once, from the look-and-feel in force at the time, and does not rebuild it
// when the knob joins a tree whose look-and-feel was set earlier: rebuild it then.
void Slider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    sendLookAndFeelChange();
}
} // namespace hcui
