#pragma once

// Helpers for the editor tests: a processor with its window, offscreen rendering, repaint records.
#include "HalcyraTidemarkEditor.h"
#include "HalcyraTidemarkProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace editortest
{
// Paints the component and its children into an ARGB image with the software renderer.
juce::Image render(juce::Component& component);

// The area of an image, as a new image.
juce::Image crop(const juce::Image& image, juce::Rectangle<int> area);

bool sameImages(const juce::Image& a, const juce::Image& b);

// Writes an image as PNG next to the test binary; returns the file.
juce::File savePng(const juce::Image& image, const juce::String& name);

// Delivers a button click the way Button::triggerClick does, without waiting for the message loop.
void click(juce::Button& button);

// Records every repaint request that reaches a visible component (its own and those of its visible
// children, which travel up to it). The component owns the recorder (JUCE deletes a cached image
// when it is replaced or the component goes): create it with recordRepaints.
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder(juce::Component& c) : component(c) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

    juce::Component& component;
    std::vector<juce::Rectangle<int>> areas;
};

// Makes the component visible and installs a recorder it owns.
RepaintRecorder& recordRepaints(juce::Component& component);

// A processor and its window, as a host holds them.
struct EditorFixture : ::testing::Test
{
    EditorFixture();
    ~EditorFixture() override;

    void setParameter(const juce::String& id, float value);
    float parameter(const juce::String& id);

    // Reference kit components with the editor's look-and-feel, set up to show the expected values;
    // each is rendered at the size of the editor's component and compared pixel for pixel.
    void expectReadout(hcui::Readout& shown, const juce::String& caption, float valueHeight,
                       const juce::String& value, const juce::String& sub, bool highlight);
    void expectTag(hcui::ValueTag& shown, const juce::String& caption, const juce::String& value);
    void expectMeter(hcui::BarMeter& shown, hcui::BarMeter::Mode mode, float minimum, float maximum,
                     juce::Colour fill, float value);
    void expectStatus(const juce::String& text, bool alert);

    std::unique_ptr<HalcyraTidemarkProcessor> processor;
    std::unique_ptr<HalcyraTidemarkEditor> editor;
};

// A few seconds of a stereo programme: tones under a slow swell, low drum hits and a little noise.
juce::AudioBuffer<float> makeProgramme(double sampleRate, double seconds);

// Prepares the processor for stereo at 48 kHz and runs the programme through it in 512-sample blocks.
void processProgramme(HalcyraTidemarkProcessor& processor, double seconds);
} // namespace editortest
