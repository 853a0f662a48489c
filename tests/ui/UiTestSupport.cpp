#include "UiTestSupport.h"

namespace uitest
{
namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<AudioParameterChoice>(
        ParameterID{"profile", 1}, "Content Profile",
        StringArray{"Live", "Speech", "Broadcast", "Music", "Universal"}, 4));
    layout.add(std::make_unique<AudioParameterBool>(ParameterID{"levelerOn", 1}, "Leveler On", true));
    layout.add(std::make_unique<AudioParameterFloat>(
        ParameterID{"targetLufs", 1}, "Target LUFS", NormalisableRange<float>(-36.0f, -6.0f, 0.1f, 1.0f),
        -23.0f, AudioParameterFloatAttributes().withLabel("LUFS")));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{"levelerTime", 1}, "Leveler Time",
                                                     NormalisableRange<float>(0.2f, 10.0f, 0.01f, 0.35f),
                                                     1.5f, AudioParameterFloatAttributes().withLabel("s")));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{"maxBoost", 1}, "Max Boost",
                                                     NormalisableRange<float>(0.0f, 24.0f, 0.1f, 1.0f), 12.0f,
                                                     AudioParameterFloatAttributes().withLabel("dB")));
    layout.add(std::make_unique<AudioParameterChoice>(ParameterID{"limiterMode", 1}, "Limiter Mode",
                                                      StringArray{"Transparent", "Punch"}, 0));
    layout.add(std::make_unique<AudioParameterChoice>(ParameterID{"detectionMode", 1}, "Detection Mode",
                                                      StringArray{"Peak", "RMS"}, 0));
    layout.add(std::make_unique<AudioParameterFloat>(
        ParameterID{"ceiling", 1}, "True Peak Ceiling", NormalisableRange<float>(-6.0f, -0.1f, 0.1f, 1.0f),
        -1.0f, AudioParameterFloatAttributes().withLabel("dBTP")));
    layout.add(std::make_unique<AudioParameterBool>(ParameterID{"bypass", 1}, "Bypass", false));
    // A default off its step, to see the double-click value snapped.
    layout.add(std::make_unique<AudioParameterFloat>(
        ParameterID{"offStep", 1}, "Off Step", NormalisableRange<float>(0.0f, 10.0f, 0.5f, 1.0f), 3.3f));
    return layout;
}
} // namespace

TreeProcessor::TreeProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", makeLayout())
{
}

juce::Image render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(component.getWidth(), 1),
                      juce::jmax(component.getHeight(), 1), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

void save(const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs((int)a.getAlpha() - (int)b.getAlpha()) <= tolerance &&
           std::abs((int)a.getRed() - (int)b.getRed()) <= tolerance &&
           std::abs((int)a.getGreen() - (int)b.getGreen()) <= tolerance &&
           std::abs((int)a.getBlue() - (int)b.getBlue()) <= tolerance;
}

int countDiffering(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!near(image.getPixelAt(x, y), colour, tolerance))
                ++count;
    return count;
}

juce::Rectangle<int> opaqueBounds(const juce::Image& image, int alphaThreshold)
{
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > alphaThreshold)
            {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                bounds = any ? bounds.getUnion(pixel) : pixel;
                any = true;
            }
    return bounds;
}

bool sameImages(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position,
                            juce::Point<float> pressPos, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &component, &component, now, pressPos, now, clicks,
                            position != pressPos);
}
} // namespace uitest
