// The plug-in's window in a host that scales it: the VST3 content scale a host sends for a scaled
// display, and the window's own zoom as a host sees it through the ordinary resize request.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// The user's settings file as the plug-in finds it in this environment (the tests give the host a home
// of its own); a zoom picked before must not decide the sizes seen here.
juce::File userSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("HALCYRA")
        .getChildFile("Tidemark.settings");
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

struct OpenEditor
{
    explicit OpenEditor(juce::AudioPluginInstance& plugin) : editor(plugin.createEditorIfNeeded())
    {
        if (editor != nullptr)
        {
            editor->addToDesktop(0);
            editor->setVisible(true);
            pump(300);
        }
    }
    ~OpenEditor()
    {
        if (editor != nullptr)
        {
            editor->setVisible(false);
            editor.reset();
            pump(50);
        }
    }
    juce::Rectangle<int> size() const { return editor->getLocalBounds(); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

// A host on a 150 % display sends a content scale of 1.5 (JUCE's host does it from setScaleFactor) and
// reads the view's size back: the window is 1.5 times its size, not 1.5 x 1.5.
TEST(HostEditorScale, ContentScaleIsAppliedOnce)
{
    userSettingsFile().deleteFile();
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    OpenEditor open(*plugin);
    ASSERT_NE(open.editor, nullptr);
    ASSERT_EQ(open.size(), juce::Rectangle<int>(980, 384));

    struct Step
    {
        float scale;
        juce::Rectangle<int> expected;
    };
    for (const auto& step : {Step{1.5f, {1470, 576}}, Step{2.0f, {1960, 768}}, Step{1.0f, {980, 384}}})
    {
        open.editor->setScaleFactor(step.scale);
        pump(300);
        // The host window's own scale (the display's, as the system gives it to this process) turns the
        // view's logical size into the physical pixels on screen.
        const auto* peer = open.editor->getPeer();
        const auto platformScale = peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
        std::printf("[ measured ] content scale %.2f: view %d x %d (host window scale %.2f: %d x %d physical)\n",
                    step.scale, open.size().getWidth(), open.size().getHeight(), platformScale,
                    juce::roundToInt(open.size().getWidth() * platformScale),
                    juce::roundToInt(open.size().getHeight() * platformScale));
        EXPECT_EQ(open.size(), step.expected) << "content scale " << step.scale;
    }
}

// The zoom the user picked in any instance (the per-user settings file: %APPDATA%\HALCYRA on Windows,
// ~/.config/HALCYRA on Linux) decides the size the host reads when the window opens.
TEST(HostEditorScale, WindowOpensAtTheUsersZoom)
{
    const auto file = userSettingsFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(
        "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"zoomPercent\" val=\"125\"/>\n</PROPERTIES>\n"));
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    {
        OpenEditor open(*plugin);
        ASSERT_NE(open.editor, nullptr);
        std::printf("[ measured ] at the user's 125 %%: view %d x %d\n", open.size().getWidth(),
                    open.size().getHeight());
        EXPECT_EQ(open.size(), juce::Rectangle<int>(1225, 480));
    }
    file.deleteFile();
}
