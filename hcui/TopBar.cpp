#include "TopBar.h"

#include "Fonts.h"
#include "LookAndFeel.h"
#include "Palette.h"

namespace hcui
{
TopBar::TopBar()
{
    for (auto* slot : {&slotA, &slotB})
    {
        slot->getProperties().set("hcRole", "ink");
        slot->setClickingTogglesState(false);
    }
    copyButton.setTooltip("Copy the selected setting to the other slot");
    detailButton.setTooltip("Show or hide the detailed controls");

    // Screen readers: the slots tell whether they are lit; each button is described by its tooltip.
    for (auto* slot : {&slotA, &slotB})
        slot->setToggleable(true);
    slotA.setDescription("Settings slot A");
    slotB.setDescription("Settings slot B");
    for (auto* button : {&copyButton, &detailButton})
        button->setDescription(button->getTooltip());

    for (auto* button : {&slotA, &slotB, &copyButton, &detailButton})
    {
        // Keyboard focus comes from Tab, not from clicks: a click leaves the host's keys with the host.
        button->setMouseClickGrabsKeyboardFocus(false);
        pressWithSpaceOrReturn(*button);
        addAndMakeVisible(button);
    }
    addAndMakeVisible(statusReading);
}

std::unique_ptr<juce::AccessibilityHandler> TopBar::createAccessibilityHandler()
{
    // The bar is only a strip: screen readers meet its controls directly.
    return createIgnoredAccessibilityHandler(*this);
}

void TopBar::setActiveSlot(int slot)
{
    slotA.setToggleState(slot == 0, juce::dontSendNotification);
    slotB.setToggleState(slot == 1, juce::dontSendNotification);
}

void TopBar::setLeftComponent(juce::Component* component)
{
    leftComponent = component;
    if (component != nullptr)
        addAndMakeVisible(component);
    resized();
}

void TopBar::setRightComponent(juce::Component* component)
{
    rightComponent = component;
    if (component != nullptr)
        addAndMakeVisible(component);
    resized();
}

void TopBar::setStatus(const juce::String& text, bool alert)
{
    if (text != statusText || alert != statusAlert)
    {
        statusText = text;
        statusAlert = alert;
        repaint();
    }
}

void TopBar::resized()
{
    // Every step takes its width from what is left, never less than 0.
    const auto w = getWidth();
    const auto h = getHeight();
    auto rest = juce::jmax(w, 0);

    auto lw = 0;
    if (leftComponent != nullptr)
    {
        lw = juce::jmin(w, 230);
        leftComponent->setBounds(0, 0, lw, h);
        rest = juce::jmax(w - lw, 0);
    }

    const auto g1 = juce::jmin(rest, 10);
    rest -= g1;
    const auto widthA = juce::jmin(rest, 34);
    rest -= widthA;
    slotA.setBounds(lw + g1, 0, widthA, h);
    const auto widthB = juce::jmin(rest, 34);
    rest -= widthB;
    slotB.setBounds(lw + g1 + widthA - 1, 0, widthB, h);

    const auto g2 = juce::jmin(rest, 6);
    rest -= g2;
    const auto widthCopy = juce::jmin(rest, 58);
    rest -= widthCopy;
    const auto copyX = lw + g1 + widthA + widthB + g2;
    copyButton.setBounds(copyX, 0, widthCopy, h);
    const auto copyRight = copyX + widthCopy;

    const auto widthDetail = juce::jmin(rest, 92);
    rest -= widthDetail;
    detailButton.setBounds(w - widthDetail, 0, widthDetail, h);

    auto freeSpace = juce::jmax(rest - 8, 0);
    if (rightComponent != nullptr)
    {
        const auto rw = juce::jmin(freeSpace, 86);
        rightComponent->setBounds(w - widthDetail - 8 - rw, 0, rw, h);
        freeSpace -= rw;
    }

    statusArea = {copyRight + 12, 0, juce::jmax(freeSpace - 24, 0), juce::jmax(h, 0)};
    statusReading.setBounds(statusArea);
}

void TopBar::paint(juce::Graphics& g)
{
    if (statusText.isEmpty())
        return;

    const auto font = bodyFont(12.0f, statusAlert, 0.08f);
    g.setFont(font);
    if (!statusAlert)
    {
        g.setColour(inkSoft);
        g.drawText(statusText, statusArea, juce::Justification::centredRight, true);
        return;
    }

    // The badge grows leftwards from the right end of the area, beyond it if need be.
    const auto tw = textWidth(font, statusText);
    const juce::Rectangle<float> badge((float)statusArea.getRight() - tw - 20.0f, (float)statusArea.getY(),
                                       tw + 20.0f, (float)statusArea.getHeight());
    g.setColour(accentOf(*this, accent));
    g.fillRect(badge);
    g.setColour(onAccentOf(*this, paper));
    g.drawText(statusText, badge, juce::Justification::centred, false);
}
} // namespace hcui
