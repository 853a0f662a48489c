#include "ChoiceSegment.h"

#include "Accessibility.h"

#include <cmath>

namespace hcui
{
namespace
{
// A segment is a radio button to screen readers: checked while lit; pressing it chooses it.
class Segment : public juce::TextButton
{
public:
    Segment(const juce::String& label, std::function<void()> chooseThis)
        : juce::TextButton(label), choose(std::move(chooseThis))
    {
    }

private:
    class SegmentAccessibility : public juce::AccessibilityHandler
    {
    public:
        explicit SegmentAccessibility(Segment& s)
            : juce::AccessibilityHandler(
                  s, juce::AccessibilityRole::radioButton,
                  juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, s.choose)),
              segment(s)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            const auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
            return segment.getToggleState() ? state.withChecked() : state;
        }
        juce::String getTitle() const override { return segment.getButtonText(); }

    private:
        Segment& segment;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<SegmentAccessibility>(*this);
    }

    const std::function<void()> choose;
};
} // namespace

ChoiceSegment::ChoiceSegment(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                             const juce::StringArray& labels)
{
    auto* parameter = state.getParameter(parameterId);
    jassert(parameter != nullptr);

    auto texts = labels;
    if (texts.isEmpty())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
            texts = choice->choices;

    for (int i = 0; i < texts.size(); ++i)
    {
        auto* button = buttons.add(new Segment(texts[i], [this, i] { choose(i); }));
        button->getProperties().set("hcRole", "accent");
        button->setClickingTogglesState(false);
        button->onClick = [this, i] { choose(i); };
        // Keyboard focus comes from Tab and the arrows, not from clicks.
        button->setMouseClickGrabsKeyboardFocus(false);
        pressWithSpaceOrReturn(*button);
        addAndMakeVisible(button);
    }

    // The segments are this group's children for screen readers.
    setFocusContainerType(FocusContainerType::focusContainer);

    if (parameter != nullptr)
    {
        setDescription(parameter->getName(64));
        attachment = std::make_unique<juce::ParameterAttachment>(
            *parameter,
            [this](float value)
            {
                const auto index = (int)std::lround(value);
                for (int i = 0; i < buttons.size(); ++i)
                    buttons.getUnchecked(i)->setToggleState(i == index, juce::dontSendNotification);
            },
            nullptr);
        attachment->sendInitialUpdate();
    }
}

ChoiceSegment::~ChoiceSegment()
{
    // Stop parameter callbacks before the segments go.
    attachment.reset();
}

void ChoiceSegment::choose(int index)
{
    // setValueAsCompleteGesture does nothing when the parameter already holds index.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture((float)index);
}

int ChoiceSegment::litIndex() const
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.getUnchecked(i)->getToggleState())
            return i;
    return -1;
}

juce::Component* ChoiceSegment::getFocusTarget() const
{
    const auto lit = litIndex();
    return buttons.isEmpty() ? nullptr : buttons.getUnchecked(juce::jmax(lit, 0));
}

bool ChoiceSegment::keyPressed(const juce::KeyPress& key)
{
    const auto count = buttons.size();
    if (count == 0 || key.getModifiers().isAnyModifierKeyDown())
        return false;

    // Arrows move on from the focused segment (a screen reader may have put focus on an unlit one).
    auto from = litIndex();
    for (int i = 0; i < count; ++i)
        if (buttons.getUnchecked(i)->hasKeyboardFocus(false))
            from = i;

    const auto code = key.getKeyCode();
    int next;
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        next = from - 1;
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        next = from + 1;
    else if (code == juce::KeyPress::homeKey)
        next = 0;
    else if (code == juce::KeyPress::endKey)
        next = count - 1;
    else
        return false;

    // The ends hold: the arrow is still this row's, so it does not reach the host.
    next = juce::jlimit(0, count - 1, next);
    choose(next);
    if (hasKeyboardFocus(true))
        buttons.getUnchecked(next)->grabKeyboardFocus();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> ChoiceSegment::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

void ChoiceSegment::resized()
{
    // Natural widths follow the label lengths; the row is scaled to fill its width exactly.
    std::vector<double> natural;
    double total = 0.0;
    for (auto* button : buttons)
    {
        natural.push_back(button->getButtonText().length() * 9.6 + 26.0);
        total += natural.back();
    }

    const auto k = total > 0.0 ? getWidth() / total : 1.0;
    const auto h = getHeight();
    double p = 0.0;
    for (int i = 0; i < buttons.size(); ++i)
    {
        const auto x0 = (int)std::lround(p);
        p += natural[(size_t)i] * k;
        const auto x1 = (int)std::lround(p);
        const auto overlap = i + 1 < buttons.size() ? 1 : 0; // neighbouring outlines sit together
        buttons.getUnchecked(i)->setBounds(x0, 0, x1 - x0 + overlap, h);
    }
}
} // namespace hcui
