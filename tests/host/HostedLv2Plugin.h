#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the built "Halcyra Tidemark.lv2" bundle through JUCE's LV2 hosting (lilv), as Linux hosts do. The
// environment variable TIDEMARK_LV2_BUNDLE names another copy of the bundle (an installed one).
struct HostedLv2Plugin
{
    static constexpr const char* uri = "https://halcyra.audio/tidemark";

    static juce::File bundle()
    {
        return juce::File(juce::SystemStats::getEnvironmentVariable("TIDEMARK_LV2_BUNDLE", TIDEMARK_LV2_BUNDLE));
    }

    // lilv keeps one plug-in per URI: a second copy in a folder every LV2 host searches could be the one
    // loaded instead of the bundle under test. Empty when there is none.
    static juce::String otherCopy()
    {
        for (const auto& folder : juce::StringArray{"~/.lv2", "/usr/lib/lv2", "/usr/local/lib/lv2"})
        {
            const auto candidate = juce::File(folder).getChildFile(bundle().getFileName());
            if (candidate.isDirectory() && candidate != bundle())
                return candidate.getFullPathName();
        }
        return {};
    }

    static std::unique_ptr<juce::PluginDescription> describe(juce::LV2PluginFormat& format)
    {
        format.searchPathsForPlugins(juce::FileSearchPath(bundle().getParentDirectory().getFullPathName()), false,
                                     false);
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, uri);
        if (types.isEmpty())
            return nullptr;
        return std::make_unique<juce::PluginDescription>(*types[0]);
    }

    static std::unique_ptr<juce::AudioPluginInstance> load(double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::AudioPluginFormatManager formats;
        auto* format = new juce::LV2PluginFormat();
        formats.addFormat(format);
        auto description = describe(*format);
        if (description == nullptr)
            return nullptr;
        juce::String error;
        return formats.createPluginInstance(*description, sampleRate, blockSize, error);
    }
};
