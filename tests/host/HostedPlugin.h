#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the built "Halcyra Tidemark.vst3" bundle through JUCE's VST3 hosting.
struct HostedPlugin
{
    static juce::File bundle() { return juce::File(TIDEMARK_VST3_BUNDLE); }

    static std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, bundle().getFullPathName());
        if (types.isEmpty())
            return nullptr;
        return std::make_unique<juce::PluginDescription>(*types[0]);
    }

    static std::unique_ptr<juce::AudioPluginInstance> load(double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat(new juce::VST3PluginFormat());
        auto description = describe();
        if (description == nullptr)
            return nullptr;
        juce::String error;
        return formats.createPluginInstance(*description, sampleRate, blockSize, error);
    }
};
