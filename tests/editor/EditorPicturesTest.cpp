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

    const juce::String docs = TIDEMARK_DOCS_DIR;
    for (const bool detailed : {false, true})
    {
        processor.uiExpanded = detailed;
        HalcyraTidemarkEditor editor(processor);
        editor.chooseZoom(100);
        for (int i = 0; i < 30; ++i) // let the brand panel's fader settle
            editor.timerCallback();
        const auto image = render(editor);
        ASSERT_EQ(image.getWidth(), detailed ? 1200 : 980);
        ASSERT_EQ(image.getHeight(), detailed ? 834 : 384);
        // Brand panel on the left, paper in the empty bottom strip of the content column.
        EXPECT_EQ(image.getPixelAt(4, image.getHeight() / 2).getARGB(), hcui::accent.getARGB());
        EXPECT_EQ(image.getPixelAt(600, image.getHeight() - 6).getARGB(), hcui::paper.getARGB());
        const juce::String name = detailed ? "editor-detailed.png" : "editor-compact.png";
        const auto file = savePng(image, name);
        EXPECT_TRUE(file.existsAsFile());

        // At 100 % the window is pixel for pixel the design's pictures (this build's font rendering).
        if (docs.isEmpty())
            continue;
        const auto shipped = juce::ImageFileFormat::loadFrom(juce::File(docs).getChildFile(name));
        ASSERT_TRUE(shipped.isValid()) << name;
        EXPECT_TRUE(editortest::sameImages(image, shipped.convertedToFormat(juce::Image::ARGB)))
            << name << " differs from docs/" << name << "; the new rendering is " << file.getFullPathName();
    }
}

// The detailed form zoomed to 75 % and 150 %, as docs/editor-detailed-75.png and -150.png show it: the
// same picture at another size, drawn at that size.
TEST(EditorPictures, DetailedFormZoomed)
{
    HalcyraTidemarkProcessor processor;
    editortest::processProgramme(processor, 8.0);
    processor.uiExpanded = true;
    HalcyraTidemarkEditor editor(processor);
    for (int i = 0; i < 30; ++i)
        editor.timerCallback();
    for (const int percent : {75, 150})
    {
        editor.chooseZoom(percent);
        const auto image = render(editor);
        ASSERT_EQ(image.getWidth(), 1200 * percent / 100);
        ASSERT_EQ(image.getHeight(), (834 * percent + 50) / 100);
        // Brand panel on the left, paper in the empty bottom strip, as at 100 %.
        EXPECT_EQ(image.getPixelAt(4, image.getHeight() / 2).getARGB(), hcui::accent.getARGB());
        EXPECT_EQ(image.getPixelAt(600 * percent / 100, image.getHeight() - 4).getARGB(), hcui::paper.getARGB());
        const auto file = savePng(image, "editor-detailed-" + juce::String(percent) + ".png");
        EXPECT_TRUE(file.existsAsFile());
    }
}
} // namespace
