#pragma once

#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

// A test of the tool as a separate program: a fresh folder for its files, removed afterwards, and the
// audio formats it reads and writes.
class ToolFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = tool_process::freshFolder("render-tool");
        ASSERT_TRUE(dir.isDirectory());
        formats.registerBasicFormats();
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::AudioFormat& format(const char* ext) { return *formats.findFormatForFileExtension(ext); }

    juce::File dir;
    juce::AudioFormatManager formats;
};
