#pragma once

#include "ChannelMapping.h"
#include "RenderReport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <string>

class HalcyraTidemarkProcessor;

// Runs the processor over a programme exactly as a host does (bus layout, prepare, processBlock of a fixed
// block size, release) and gathers its meter readings. The programme arrives and leaves in file channel
// order; the latency the processor reports is compensated: the first latencySamples output samples are
// dropped and the tail is flushed with silence, so the output has exactly the programme's length.
struct RenderSource
{
    double sampleRate = 48000.0;
    int64_t lengthSamples = 0;
    channel_mapping::Mapping mapping;
    // A static gain on the input before the plug-in (the input trim). The report's input figures are the
    // programme's own, before it.
    double trimDb = 0.0;
    // Fills numSamples samples of every file channel (from sample 0 of dest) with the next part of the
    // programme; returns false on a read error.
    std::function<bool(juce::AudioBuffer<float>& dest, int numSamples)> read;
};

// Takes numSamples samples of every file channel from source, starting at startSample; false on error.
using RenderSink =
    std::function<bool(const juce::AudioBuffer<float>& source, int startSample, int numSamples)>;

// Called now and then with the fraction done, 0 to 1.
using RenderProgress = std::function<void(double)>;

// Returns an error message, or "" with report filled (readings, gains, series, latency, length).
std::string renderProgramme(HalcyraTidemarkProcessor& processor, const RenderSource& source, int blockSize,
                            const RenderSink& sink, const RenderProgress& progress, RenderReport& report);

// The QC meter's figures of the programme itself, read through once with the loudness weights of the
// processor's channels for its layout (nothing is processed); returns an error message or "".
std::string measureProgramme(HalcyraTidemarkProcessor& processor, const RenderSource& source, QcFigures& figures);

// In-memory form: programme and result as file-ordered buffers.
std::string renderBuffer(HalcyraTidemarkProcessor& processor, const juce::AudioBuffer<float>& programme,
                         double sampleRate, uint32_t waveMask, int blockSize,
                         juce::AudioBuffer<float>& result, RenderReport& report);
