#include "EditorTestSupport.h"

namespace
{
using editortest::render;
using editortest::savePng;

// Renders both forms of the window after a programme has run, as docs/editor-*.png show them.
TEST(EditorPictures, BothFormsAfterAProgramme)
{
    HalcyraTidemarkProcessor processor;
    editortest::processProgramme(processor, 8.0);
    EXPECT_EQ(processor.meters.channelCount.load(), 2);

    for (const bool detailed : {false, true})
    {
        processor.uiExpanded = detailed;
        HalcyraTidemarkEditor editor(processor);
        for (int i = 0; i < 30; ++i) // let the brand panel's fader settle
            editor.timerCallback();
        const auto image = render(editor);
        ASSERT_EQ(image.getWidth(), detailed ? 1200 : 980);
        ASSERT_EQ(image.getHeight(), detailed ? 834 : 384);
        // Brand panel on the left, paper in the empty bottom strip of the content column.
        EXPECT_EQ(image.getPixelAt(4, image.getHeight() / 2).getARGB(), hcui::accent.getARGB());
        EXPECT_EQ(image.getPixelAt(600, image.getHeight() - 6).getARGB(), hcui::paper.getARGB());
        const auto file = savePng(image, detailed ? "editor-detailed.png" : "editor-compact.png");
        EXPECT_TRUE(file.existsAsFile());
    }
}
} // namespace
