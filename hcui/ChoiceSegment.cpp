#include "ChoiceSegment.h"

#include <cmath>

namespace hcui
{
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
        auto* button = buttons.add(new juce::TextButton(texts[i]));
        button->getProperties().set("hcRole", "accent");
        button->setClickingTogglesState(false);
        // setValueAsCompleteGesture does nothing when the parameter already holds i.
        button->onClick = [this, i]
        {
            if (attachment != nullptr)
                attachment->setValueAsCompleteGesture((float)i);
        };
        addAndMakeVisible(button);
    }

    if (parameter != nullptr)
    {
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
