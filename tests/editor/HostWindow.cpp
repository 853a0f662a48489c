#include "HostWindow.h"

// JUCE's own dispatch of one queued message (juce_events, Linux and Windows alike); no header declares it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace editortest
{
namespace
{
// A native window that is always there and focused, and draws nowhere.
class OffscreenPeer : public juce::ComponentPeer
{
public:
    OffscreenPeer(juce::Component& c, int flags) : juce::ComponentPeer(c, flags) {}

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    // Non-null: components give accessibility handlers only inside a window with a handle.
    void* getNativeHandle() const override { return const_cast<OffscreenPeer*>(this); }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override
    {
        return p + bounds.getPosition().toFloat();
    }
    juce::Point<float> globalToLocal(juce::Point<float> p) override
    {
        return p - bounds.getPosition().toFloat();
    }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }

private:
    juce::Rectangle<int> bounds;
};
} // namespace

HostWindow::HostWindow(juce::Component& c) : content(c)
{
    setOpaque(true);
    addAndMakeVisible(content);
    content.setTopLeftPosition(0, 0);
    setSize(content.getWidth(), content.getHeight());
    addToDesktop(0);
    setVisible(true);
}

HostWindow::~HostWindow()
{
    removeFromDesktop();
    removeChildComponent(&content);
}

juce::ComponentPeer* HostWindow::createNewPeer(int styleWanted, void*)
{
    return new OffscreenPeer(*this, styleWanted);
}

void HostWindow::childBoundsChanged(juce::Component*)
{
    setSize(content.getWidth(), content.getHeight());
}

bool HostWindow::press(const juce::KeyPress& key)
{
    return getPeer()->handleKeyPress(key);
}

bool HostWindow::press(int keyCode, juce::ModifierKeys modifiers)
{
    return press(juce::KeyPress(keyCode, modifiers, 0));
}

void HostWindow::click(juce::Point<int> position)
{
    auto* peer = getPeer();
    const auto at = position.toFloat();
    const auto time = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent(mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time + 10);
}

void deliverMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
} // namespace editortest
