#pragma once

#include "GestureCounter.h"

// A window for the editor as a host gives it, with no display: a top-level component on a stand-in native
// peer. Inside it the editor is showing, takes keyboard focus, answers keys and mouse clicks delivered
// through the peer as a system's would be, and has accessibility handlers.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
class HostWindow : public juce::Component
{
public:
    // Holds content at its top-left corner and follows its size.
    explicit HostWindow(juce::Component& content);
    ~HostWindow() override;

    // A key press as the system delivers it to the focused component; true when something used it.
    bool press(const juce::KeyPress& key);
    bool press(int keyCode, juce::ModifierKeys modifiers = {});
    // A left-button click (press and release) at a point of the window.
    void click(juce::Point<int> position);

    void childBoundsChanged(juce::Component*) override;

protected:
    juce::ComponentPeer* createNewPeer(int styleWanted, void*) override;

private:
    juce::Component& content;
};

// Runs what is waiting on the message queue (posted clicks, focus callbacks) without waiting for more.
void deliverMessages();

// Counts the begin/end change gestures and value changes of one parameter, as a host sees them.
using ::GestureCounter;
} // namespace editortest
