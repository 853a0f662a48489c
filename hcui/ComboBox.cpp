#include "ComboBox.h"

namespace hcui
{
namespace
{
class ChosenItem : public juce::AccessibilityTextValueInterface
{
public:
    explicit ChosenItem(juce::ComboBox& b) : box(b) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return box.getText(); }
    void setValueAsString(const juce::String&) override {}

private:
    juce::ComboBox& box;
};

class ComboBoxAccessibility : public juce::AccessibilityHandler
{
public:
    explicit ComboBoxAccessibility(juce::ComboBox& b)
        : juce::AccessibilityHandler(
              b, juce::AccessibilityRole::comboBox,
              juce::AccessibilityActions()
                  .addAction(juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                  .addAction(juce::AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
              Interfaces{std::make_unique<ChosenItem>(b)}),
          box(b)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }
    juce::String getHelp() const override { return box.getTooltip(); }

private:
    juce::ComboBox& box;
};
} // namespace

void ComboBox::setTooltip(const juce::String& newTooltip)
{
    juce::ComboBox::setTooltip(newTooltip);
    setDescription(newTooltip);
}

std::unique_ptr<juce::AccessibilityHandler> ComboBox::createAccessibilityHandler()
{
    return std::make_unique<ComboBoxAccessibility>(*this);
}
} // namespace hcui
