#include "Accessibility.h"

namespace hcui
{
namespace
{
class ShownTextValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit ShownTextValue(std::function<juce::String()> shownText) : text(std::move(shownText)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override
    {
        return text != nullptr ? text() : juce::String();
    }
    void setValueAsString(const juce::String&) override {}

private:
    const std::function<juce::String()> text;
};

struct PressKeys : juce::KeyListener
{
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override
    {
        const auto code = key.getKeyCode();
        if ((code != juce::KeyPress::spaceKey && code != juce::KeyPress::returnKey) ||
            key.getModifiers().isAnyModifierKeyDown())
            return false;
        auto* button = dynamic_cast<juce::Button*>(origin);
        if (button == nullptr || !button->isEnabled())
            return false;
        button->triggerClick();
        return true;
    }
};
} // namespace

juce::String spokenText(const juce::String& text)
{
    const auto separated = text.replace(juce::String::fromUTF8("  \xc2\xb7  "), ", ");
    auto words = juce::StringArray::fromTokens(separated, " ", {});
    words.removeEmptyStrings();
    return words.joinIntoString(" ");
}

DisplayAccessibility::DisplayAccessibility(juce::Component& displayToWrap, juce::AccessibilityRole displayRole,
                                           std::function<juce::String()> shownText)
    : juce::AccessibilityHandler(displayToWrap, displayRole, {},
                                 Interfaces{std::make_unique<ShownTextValue>(std::move(shownText))}),
      display(displayToWrap)
{
}

juce::String DisplayAccessibility::getHelp() const
{
    if (auto* client = dynamic_cast<juce::TooltipClient*>(&display))
        return client->getTooltip();
    return {};
}

SpokenText::SpokenText(const juce::String& title, std::function<juce::String()> shownText)
    : text(std::move(shownText))
{
    setTitle(title);
    setInterceptsMouseClicks(false, false);
}

std::unique_ptr<juce::AccessibilityHandler> SpokenText::createAccessibilityHandler()
{
    return std::make_unique<DisplayAccessibility>(*this, juce::AccessibilityRole::staticText, text);
}

void pressWithSpaceOrReturn(juce::Button& button)
{
    static PressKeys keys; // stateless, shared by every button
    button.removeKeyListener(&keys);
    button.addKeyListener(&keys);
}
} // namespace hcui
