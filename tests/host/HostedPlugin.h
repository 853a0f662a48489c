#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstcomponent.h>

#include <memory>
#include <utility>

// Loads the built "Halcyra Tidemark.vst3" bundle through JUCE's VST3 hosting, as a DAW does, on Linux
// and on Windows. The
// environment variable TIDEMARK_VST3_BUNDLE names another copy of the bundle (an installed one).
struct HostedPlugin
{
    static juce::File bundle()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable("TIDEMARK_VST3_BUNDLE", TIDEMARK_VST3_BUNDLE);
        return juce::File(path);
    }

    static std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        // Linux hosts open the bundle; Windows hosts open the module inside it (JUCE 7's Windows hosting
        // finds nothing in the bundle folder itself).
        const auto module = bundle().getChildFile("Contents/x86_64-win").getChildFile(bundle().getFileName());
        for (const auto& candidate : {bundle(), module})
            if (types.isEmpty() && candidate.exists())
                format.findAllTypesForFile(types, candidate.getFullPathName());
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

    // Sets a parameter by its displayed name, as automation does; false when there is no such parameter.
    static bool setParameter(juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName(64) == name)
            {
                p->setValueNotifyingHost(normalised);
                return true;
            }
        return false;
    }

    // Every stage working: leveler, limiter in Punch with RMS detection, de-clipper and binaural guard on.
    // Only switches, choices and linear ranges, which reach the same values through VST3 and LV2 (LV2 carries
    // plain values, so a skewed range would map a normalised value elsewhere). False if a name is missing.
    static bool chooseEveryStage(juce::AudioPluginInstance& plugin)
    {
        const std::pair<const char*, float> settings[] = {{"Content Profile", 0.5f}, {"Limiter Mode", 1.0f},
                                                          {"Detection Mode", 1.0f},  {"De-Clipper", 1.0f},
                                                          {"Binaural Guard", 1.0f},  {"Max Cut", 0.75f}};
        bool found = true;
        for (const auto& [name, value] : settings)
            found = setParameter(plugin, name, value) && found;
        return found;
    }

    // The plug-in's own VST3 component, as the host talks to it.
    static Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& plugin)
    {
        struct Finder : juce::ExtensionsVisitor
        {
            Steinberg::Vst::IComponent* component = nullptr;
            void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        } finder;
        plugin.getExtensions(finder);
        return finder.component;
    }
};
