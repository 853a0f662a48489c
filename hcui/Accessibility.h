#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// What screen readers get from the kit: read-only displays with their current text, and buttons that
// Space and Return press.
namespace hcui
{
// A shown text as a screen reader should speak it: the captions' separator (two spaces, U+00B7, two
// spaces) becomes a comma and runs of spaces become one.
juce::String spokenText(const juce::String& text);

// A read-only element: its title and, as its value, what it shows now. No event is posted when that
// changes: live readings refresh twenty times a second, and a screen reader reads them when the user
// comes to them rather than being sent an event for every refresh.
class DisplayAccessibility : public juce::AccessibilityHandler
{
public:
    DisplayAccessibility(juce::Component& display, juce::AccessibilityRole displayRole,
                         std::function<juce::String()> shownText);

    // The tooltip, as JUCE's own controls give it.
    juce::String getHelp() const override;

private:
    juce::Component& display;
};

// Text that another component paints (a table row, a status message), for screen readers only: it paints
// nothing and lets the mouse through, so the window looks and behaves as without it.
class SpokenText : public juce::Component
{
public:
    SpokenText(const juce::String& title, std::function<juce::String()> shownText);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const std::function<juce::String()> text;
};

// Space and Return press the button while it has keyboard focus (JUCE's buttons answer Return only), as
// one click delivered like a mouse click.
void pressWithSpaceOrReturn(juce::Button& button);
} // namespace hcui
