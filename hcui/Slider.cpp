#include "Slider.h"

#include <cmath>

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

void Slider::setTooltip(const juce::String& newTooltip)
{
    juce::Slider::setTooltip(newTooltip);
    setDescription(newTooltip);
}

std::optional<double> Slider::valueForKey(const juce::KeyPress& key) const
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return {}; // host and system shortcuts
    // The fine step is the interval (a parameter's step); a range without one is taken in thousandths.
    const auto fine = getInterval() > 0.0 ? getInterval() : getRange().getLength() / 1000.0;
    const auto step = mods.isShiftDown() ? fine : 10.0 * fine;
    const auto value = getValue();

    // JUCE's key codes are not compile-time constants: no switch.
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return value + step;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return value - step;
    if (mods.isShiftDown())
        return {};

    if (code == juce::KeyPress::pageUpKey)
        return value + 10.0 * step;
    if (code == juce::KeyPress::pageDownKey)
        return value - 10.0 * step;
    if (code == juce::KeyPress::homeKey)
        return getMinimum();
    if (code == juce::KeyPress::endKey)
        return getMaximum();
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) &&
        isDoubleClickReturnEnabled())
        return getDoubleClickReturnValue();
    return {};
}

bool Slider::keyPressed(const juce::KeyPress& key)
{
    const auto wanted = valueForKey(key);
    if (!wanted.has_value())
        return false;

    // At an end of the range the key is still the slider's, but sends no gesture. Anything closer than
    // half an interval snaps back to the value it started from.
    const auto target = juce::jlimit(getMinimum(), getMaximum(), *wanted);
    if (std::abs(target - getValue()) > getInterval() / 2.0)
    {
        ScopedDragNotification gesture(*this);
        setValue(target, juce::sendNotificationSync);
    }
    return true;
}
} // namespace hcui
