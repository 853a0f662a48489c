#include "Keyboard.h"

#include "ChoiceSegment.h"
#include "Knob.h"
#include "LookAndFeel.h"
#include "Palette.h"

namespace hcui
{
juce::Component* focusTargetOf(juce::Component& control)
{
    if (auto* knob = dynamic_cast<Knob*>(&control))
        return &knob->slider;
    if (auto* row = dynamic_cast<ChoiceSegment*>(&control))
        return row->getFocusTarget();
    return control.getWantsKeyboardFocus() ? &control : nullptr;
}

ControlTraverser::ControlTraverser(const std::vector<juce::Component*>& controlsInOrder)
{
    for (auto* control : controlsInOrder)
        if (control != nullptr && control->isShowing() && control->isEnabled())
            if (auto* target = focusTargetOf(*control))
                stops.push_back({control, target});
}

int ControlTraverser::indexOf(const juce::Component* current) const
{
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i].control == current || stops[i].control->isParentOf(current))
            return (int)i;
    return -1;
}

juce::Component* ControlTraverser::getDefaultComponent(juce::Component* parentComponent)
{
    const auto all = getAllComponents(parentComponent);
    return all.empty() ? nullptr : all.front();
}

juce::Component* ControlTraverser::getNextComponent(juce::Component* current)
{
    if (stops.empty())
        return nullptr;
    const auto n = (int)stops.size();
    const auto i = indexOf(current);
    return stops[(size_t)(i < 0 ? 0 : (i + 1) % n)].target;
}

juce::Component* ControlTraverser::getPreviousComponent(juce::Component* current)
{
    if (stops.empty())
        return nullptr;
    const auto n = (int)stops.size();
    const auto i = indexOf(current);
    return stops[(size_t)(i < 0 ? n - 1 : (i + n - 1) % n)].target;
}

std::vector<juce::Component*> ControlTraverser::getAllComponents(juce::Component* parentComponent)
{
    std::vector<juce::Component*> targets;
    for (const auto& stop : stops)
        if (parentComponent == nullptr || parentComponent == stop.control ||
            parentComponent->isParentOf(stop.control))
            targets.push_back(stop.target);
    return targets;
}

FocusRing::FocusRing(juce::Component& areaToWatch, std::function<std::vector<juce::Component*>()> controlList)
    : area(areaToWatch), controls(std::move(controlList))
{
    setInterceptsMouseClicks(false, false);
    setVisible(false);
    area.addMouseListener(this, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    area.removeMouseListener(this);
    listenForKeysOn(nullptr);
    outline(nullptr);
}

juce::Component* FocusRing::controlHolding(juce::Component* focused) const
{
    if (focused == nullptr || !area.isParentOf(focused))
        return nullptr;
    for (auto* control : controls())
        if (control != nullptr && (control == focused || control->isParentOf(focused)))
            return control;
    return nullptr;
}

void FocusRing::listenForKeysOn(juce::Component* focused)
{
    // Keys go to the focused component first, whatever then uses them: listen there.
    if (focused == keySource.getComponent())
        return;
    if (auto* previous = keySource.getComponent())
        previous->removeKeyListener(&keys);
    keySource = focused;
    if (focused != nullptr)
        focused->addKeyListener(&keys);
}

void FocusRing::outline(juce::Component* control)
{
    if (control == outlined.getComponent())
        return;
    if (auto* previous = outlined.getComponent())
        previous->removeComponentListener(this);
    outlined = control;
    if (control != nullptr)
        control->addComponentListener(this);
}

void FocusRing::update()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto inArea = focused != nullptr && (focused == &area || area.isParentOf(focused));
    listenForKeysOn(inArea ? focused : nullptr);

    auto* control = controlHolding(focused);
    outline(control);

    const auto show = keyboardInUse && control != nullptr && control->isShowing();
    if (show)
    {
        // In the coordinates of the ring's parent, which may be scaled inside the area.
        auto* frame = getParentComponent() != nullptr ? getParentComponent() : &area;
        setBounds(frame->getLocalArea(control, control->getLocalBounds()).expanded(gap));
        toFront(false);
    }
    setVisible(show);
}

void FocusRing::paint(juce::Graphics& g)
{
    g.setColour(accentOf(*this, accent));
    g.drawRect(getLocalBounds().toFloat(), thickness);
}

void FocusRing::mouseDown(const juce::MouseEvent&)
{
    keyboardInUse = false;
    update();
}

void FocusRing::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    keyboardInUse = false;
    update();
}

bool FocusRing::Keys::keyPressed(const juce::KeyPress&, juce::Component*)
{
    ring.keyboardInUse = true;
    ring.update();
    return false; // only watching: the key goes on to whoever uses it
}

void FocusRing::globalFocusChanged(juce::Component*)
{
    update();
}

void FocusRing::componentMovedOrResized(juce::Component&, bool, bool)
{
    update();
}

void FocusRing::componentVisibilityChanged(juce::Component&)
{
    update();
}

std::unique_ptr<juce::AccessibilityHandler> FocusRing::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}
} // namespace hcui
