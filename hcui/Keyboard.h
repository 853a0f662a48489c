#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Keyboard use of a window built from the kit: a Tab order over its controls and a focus ring that shows
// only while the keyboard is in use.
namespace hcui
{
// The component inside a control that takes keyboard focus: a knob's slider, a segment row's lit segment,
// otherwise the control itself when it wants focus (null when it does not).
juce::Component* focusTargetOf(juce::Component& control);

// Tab and Shift+Tab over a list of controls in the given order, wrapping at both ends; controls that are
// not showing or are disabled are skipped. Focus outside every control enters the list at its start (or,
// backwards, at its end).
class ControlTraverser : public juce::ComponentTraverser
{
public:
    explicit ControlTraverser(const std::vector<juce::Component*>& controlsInOrder);

    juce::Component* getDefaultComponent(juce::Component* parentComponent) override;
    juce::Component* getNextComponent(juce::Component* current) override;
    juce::Component* getPreviousComponent(juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents(juce::Component* parentComponent) override;

private:
    struct Stop
    {
        juce::Component* control;
        juce::Component* target;
    };
    int indexOf(const juce::Component* current) const;

    std::vector<Stop> stops;
};

// The control among controls() that holds keyboard focus, outlined in the accent (1.4 px, 2 px clear of
// the control) while the keyboard is in use: from the first key pressed in the area to the next mouse
// press or wheel move there. The owner adds the ring as the last child of the area, or of the component
// inside it that holds the controls, so that it is drawn over the controls; it never takes the mouse.
class FocusRing : public juce::Component, private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    FocusRing(juce::Component& area, std::function<std::vector<juce::Component*>()> controls);
    ~FocusRing() override;

    // Follows the focus, the keyboard or mouse use and the outlined control's place.
    void update();

    bool isKeyboardInUse() const noexcept { return keyboardInUse; }
    juce::Component* getOutlinedControl() const noexcept { return outlined.getComponent(); }

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    static constexpr float thickness = 1.4f;
    static constexpr int gap = 2;

private:
    struct Keys : juce::KeyListener
    {
        explicit Keys(FocusRing& r) : ring(r) {}
        bool keyPressed(const juce::KeyPress&, juce::Component*) override;
        FocusRing& ring;
    };

    void globalFocusChanged(juce::Component*) override;
    void componentMovedOrResized(juce::Component&, bool, bool) override;
    void componentVisibilityChanged(juce::Component&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Component* controlHolding(juce::Component* focused) const;
    void listenForKeysOn(juce::Component* focused);
    void outline(juce::Component* control);

    juce::Component& area;
    const std::function<std::vector<juce::Component*>()> controls;
    Keys keys{*this};
    juce::Component::SafePointer<juce::Component> keySource;
    juce::Component::SafePointer<juce::Component> outlined;
    bool keyboardInUse = false;

    JUCE_DECLARE_NON_COPYABLE(FocusRing)
};
} // namespace hcui
