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
} // namespace hcui
