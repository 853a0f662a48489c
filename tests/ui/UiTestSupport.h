#pragma once

#include "GestureCounter.h"

// Helpers for the UI kit tests: a small parameter tree, offscreen rendering and pixel probes.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace uitest
{
// A processor holding only a parameter tree, with the product's IDs, ranges and defaults.
class TreeProcessor : public juce::AudioProcessor
{
public:
    TreeProcessor();

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "UiTest"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *parameters.getParameter(id); }
    float value(const juce::String& id) { return parameters.getRawParameterValue(id)->load(); }
    void set(const juce::String& id, float v)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(v));
    }

    juce::AudioProcessorValueTreeState parameters;
};

// Counts begin/end change gestures and value changes of one parameter.
using ::GestureCounter;

// Counts repaint requests of a visible component: a cached image (owned by the component) sees every
// invalidation.
class RepaintCounter
{
public:
    explicit RepaintCounter(juce::Component& c) : component(c)
    {
        component.setVisible(true);
        component.setCachedComponentImage(new Spy(counted, areas));
        *counted = 0; // attaching repaints once
        areas->clear();
    }
    ~RepaintCounter() { component.setCachedComponentImage(nullptr); }

    int count() const { return *counted; }
    // The areas asked to be repainted, the whole component for a repaint of all of it.
    const std::vector<juce::Rectangle<int>>& repaintedAreas() const { return *areas; }

private:
    struct Spy : juce::CachedComponentImage
    {
        Spy(std::shared_ptr<int> c, std::shared_ptr<std::vector<juce::Rectangle<int>>> a)
            : counter(std::move(c)), areas(std::move(a))
        {
        }
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate({0, 0, 1 << 20, 1 << 20}); }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            ++*counter;
            areas->push_back(area);
            return false;
        }
        void releaseResources() override {}
        std::shared_ptr<int> counter;
        std::shared_ptr<std::vector<juce::Rectangle<int>>> areas;
    };

    juce::Component& component;
    std::shared_ptr<int> counted = std::make_shared<int>(0);
    std::shared_ptr<std::vector<juce::Rectangle<int>>> areas = std::make_shared<std::vector<juce::Rectangle<int>>>();
};

// The face a font draws with, as "Family Style": JUCE reports family and style apart with FreeType
// (Linux) and the font's full name with no style through GDI (Windows).
inline juce::String faceName(const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    return style.isEmpty() ? font.getTypefaceName() : font.getTypefaceName() + " " + style;
}

// Paints the component (and its children) into a transparent ARGB image with the software renderer.
juce::Image render(juce::Component& component);

// Writes a failing picture next to the test binary, for a look.
void save(const juce::Image& image, const juce::String& name);

inline juce::uint32 argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

// True when every channel differs by at most tolerance.
bool near(juce::Colour a, juce::Colour b, int tolerance);

// Number of pixels in the area that differ from colour (by more than tolerance in any channel).
int countDiffering(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                   int tolerance = 0);

// Bounds of the pixels whose alpha exceeds the threshold.
juce::Rectangle<int> opaqueBounds(const juce::Image& image, int alphaThreshold);

bool sameImages(const juce::Image& a, const juce::Image& b);

// A synthetic mouse event on the component at the position, pressed at pressPos.
juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position,
                            juce::Point<float> pressPos, juce::ModifierKeys mods, int clicks = 1);
} // namespace uitest

// gtest printing of colours as ARGB hex.
namespace juce
{
inline void PrintTo(const Colour& c, std::ostream* os)
{
    *os << "0x" << c.toDisplayString(true).toStdString();
}
} // namespace juce
