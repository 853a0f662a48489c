#include "EditorTestSupport.h"

#include "UserSettings.h"

#include <cmath>

namespace editortest
{
namespace
{
// Every test starts with no zoom picked, in a settings file of this process's own: the real user's
// folder is never read or written. The folder's name carries a random UUID, because the editor tests run
// as many processes at once, and a name that is merely free now (getNonexistentChildFile) is free for
// all of them until the first one writes its settings.
struct FreshSettingsPerTest : ::testing::EmptyTestEventListener
{
    FreshSettingsPerTest()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("tidemark-editor-settings-" + juce::Uuid().toDashedString()))
    {
        usersettings::setFile(folder.getChildFile("HALCYRA").getChildFile("Tidemark.settings"));
    }
    void OnTestStart(const ::testing::TestInfo&) override { usersettings::file().deleteFile(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { folder.deleteRecursively(); }

    juce::File folder;
};

[[maybe_unused]] const bool settingsRedirected = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettingsPerTest);
    return true;
}();
} // namespace

juce::Image render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(component.getWidth(), 1),
                      juce::jmax(component.getHeight(), 1), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, false);
    return image;
}

juce::Image crop(const juce::Image& image, juce::Rectangle<int> area)
{
    return image.getClippedImage(area).createCopy();
}

bool sameImages(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

juce::File savePng(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    png.writeImageToStream(image, out);
    return file;
}

void click(juce::Button& button)
{
    // Button::triggerClick posts this command message to the button; deliver it at once.
    constexpr int clickMessageId = 0x2f3f4f99;
    static_cast<juce::Component&>(button).handleCommandMessage(clickMessageId);
}

RepaintRecorder& recordRepaints(juce::Component& component)
{
    component.setVisible(true);
    auto* recorder = new RepaintRecorder(component);
    component.setCachedComponentImage(recorder);
    recorder->areas.clear();
    return *recorder;
}

bool RepaintRecorder::invalidateAll()
{
    areas.push_back(component.getLocalBounds());
    return false;
}

bool RepaintRecorder::invalidate(const juce::Rectangle<int>& area)
{
    areas.push_back(area);
    return false;
}

EditorFixture::EditorFixture()
{
    processor = std::make_unique<HalcyraTidemarkProcessor>();
    editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
}

EditorFixture::~EditorFixture()
{
    editor.reset();
    processor.reset();
}

void EditorFixture::setParameter(const juce::String& id, float value)
{
    auto* p = processor->parameters.getParameter(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

float EditorFixture::parameter(const juce::String& id)
{
    return processor->parameters.getRawParameterValue(id)->load();
}

namespace
{
// Renders both at the size of shown, the reference with the editor's look-and-feel.
::testing::AssertionResult looksLike(juce::Component& shown, juce::Component& reference,
                                     juce::LookAndFeel& lnf, juce::Rectangle<int> area = {})
{
    reference.setLookAndFeel(&lnf);
    reference.setSize(shown.getWidth(), shown.getHeight());
    auto a = render(shown);
    auto b = render(reference);
    reference.setLookAndFeel(nullptr);
    if (!area.isEmpty())
    {
        a = crop(a, area);
        b = crop(b, area);
    }
    if (sameImages(a, b))
        return ::testing::AssertionSuccess();
    static int failures = 0;
    const auto n = juce::String(++failures);
    savePng(a, "failed-" + n + "-shown.png");
    savePng(b, "failed-" + n + "-expected.png");
    return ::testing::AssertionFailure() << "pictures differ (failed-" << n << "-*.png)";
}
} // namespace

void EditorFixture::expectReadout(hcui::Readout& shown, const juce::String& caption, float valueHeight,
                                  const juce::String& value, const juce::String& sub, bool highlight)
{
    hcui::Readout reference(caption, valueHeight);
    reference.setValue(value, {});
    reference.setSubText(sub);
    reference.setHighlight(highlight);
    EXPECT_TRUE(looksLike(shown, reference, editor->lookAndFeel))
        << caption << ": expected \"" << value << "\" / \"" << sub << "\" highlight " << highlight;
}

void EditorFixture::expectTag(hcui::ValueTag& shown, const juce::String& caption, const juce::String& value)
{
    hcui::ValueTag reference(caption);
    reference.setValue(value);
    EXPECT_TRUE(looksLike(shown, reference, editor->lookAndFeel))
        << caption << ": expected \"" << value << "\"";
}

void EditorFixture::expectMeter(hcui::BarMeter& shown, hcui::BarMeter::Mode mode, float minimum,
                                float maximum, juce::Colour fill, float value)
{
    hcui::BarMeter reference(mode, minimum, maximum);
    reference.setFillColour(fill);
    reference.setValue(value);
    EXPECT_TRUE(looksLike(shown, reference, editor->lookAndFeel)) << "expected meter value " << value;
}

void EditorFixture::expectStatus(const juce::String& text, bool alert)
{
    hcui::TopBar reference;
    juce::Component left, right; // stand-ins for the lent controls, so the status area matches
    reference.setLeftComponent(&left);
    reference.setRightComponent(&right);
    reference.setStatus(text, alert);
    reference.setSize(editor->topBar.getWidth(), editor->topBar.getHeight());
    const auto area = reference.getStatusArea();
    ASSERT_EQ(area, editor->topBar.getStatusArea());
    EXPECT_TRUE(looksLike(editor->topBar, reference, editor->lookAndFeel, area))
        << "expected status \"" << text << "\" alert " << alert;
}

juce::AudioBuffer<float> makeProgramme(double sampleRate, double seconds)
{
    const auto n = (int)(sampleRate * seconds);
    juce::AudioBuffer<float> buffer(2, n);
    juce::Random random(1234);
    constexpr auto twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double tones[][2] = {
        {110.0, 0.048}, {220.0, 0.038}, {331.0, 0.024}, {443.0, 0.019}, {1210.0, 0.010}};
    for (int i = 0; i < n; ++i)
    {
        const auto t = (double)i / sampleRate;
        const auto swell = 0.55 + 0.45 * std::sin(twoPi * 0.25 * t);
        double left = 0.0, right = 0.0;
        for (const auto& tone : tones)
        {
            const auto phase = twoPi * tone[0] * t;
            left += tone[1] * std::sin(phase);
            right += tone[1] * std::sin(phase * 1.003 + 0.4);
        }
        // A low drum hit every half second gives the transient stage and the limiter some work.
        const auto sinceHit = std::fmod(t, 0.5);
        const auto hit = 0.7 * std::exp(-sinceHit * 18.0) * std::sin(twoPi * 58.0 * sinceHit);
        const auto noise = 0.01 * (random.nextDouble() * 2.0 - 1.0);
        buffer.setSample(0, i, (float)(swell * left + hit + noise));
        buffer.setSample(1, i, (float)(swell * right + hit - noise));
    }
    return buffer;
}

void processProgramme(HalcyraTidemarkProcessor& processor, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    auto programme = makeProgramme(rate, seconds);
    juce::MidiBuffer midi;
    for (int start = 0; start < programme.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin(blockSize, programme.getNumSamples() - start);
        juce::AudioBuffer<float> block(programme.getArrayOfWritePointers(), 2, start, length);
        processor.processBlock(block, midi);
    }
}
} // namespace editortest
