#pragma once

#include "Accessibility.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// The strip along the top of the editor: A/B slots, COPY, DETAIL, two lent controls and a status message.
// To screen readers its buttons carry their texts as titles (A and B their lit state too) and the status
// message is a "Status" text; Space and Return press a button that has keyboard focus.
class TopBar : public juce::Component
{
public:
    TopBar();

    void paint(juce::Graphics&) override;
    void resized() override;

    void setActiveSlot(int slot);
    // Not owned: the components must outlive the bar's use of them.
    void setLeftComponent(juce::Component* component);
    void setRightComponent(juce::Component* component);
    // Repaints only when the text or the flag changes.
    void setStatus(const juce::String& text, bool alert);

    juce::TextButton slotA{"A"};
    juce::TextButton slotB{"B"};
    juce::TextButton copyButton{"COPY"};
    juce::TextButton detailButton{"DETAIL"};

    juce::Rectangle<int> getStatusArea() const noexcept { return statusArea; }

private:
    juce::Component* leftComponent = nullptr;
    juce::Component* rightComponent = nullptr;
    juce::String statusText;
    bool statusAlert = false;
    juce::Rectangle<int> statusArea;
    SpokenText statusReading{"Status", [this] { return statusText; }};

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
} // namespace hcui
