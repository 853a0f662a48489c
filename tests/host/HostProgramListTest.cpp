// What a VST3 host and a conformance validator see of the program list: one list with one program,
// and that program has a name. (JUCE's own hosting layer only lists programs behind a program-change
// parameter, which exists from two programs on, so the check goes to the plug-in's IUnitInfo.)
#include "HostedPlugin.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

namespace
{
juce::String toJuceString(const Steinberg::Vst::String128 s)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(s)));
}
} // namespace

TEST(Host, OneProgramNamedDefault)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    auto* component = HostedPlugin::componentOf(*plugin);
    ASSERT_NE(component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)),
              Steinberg::kResultOk);
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), Steinberg::kResultOk);
    EXPECT_EQ(list.programCount, 1);
    Steinberg::Vst::String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ(toJuceString(name), "Default");
    units->release();
}

// The VST3 class IDs carry the manufacturer and plug-in codes, which hosts use to find the plug-in again
// in saved sessions on any platform.
TEST(Host, ClassIdsCarryTheManufacturerAndPluginCodes)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    auto* component = HostedPlugin::componentOf(*plugin);
    ASSERT_NE(component, nullptr);
    Steinberg::TUID controller{};
    ASSERT_EQ(component->getControllerClassId(controller), Steinberg::kResultOk);
    Steinberg::uint32 words[4]{};
    Steinberg::FUID::fromTUID(controller).to4Int(words[0], words[1], words[2], words[3]);
    const auto code = [](Steinberg::uint32 w)
    { return juce::String::charToString(static_cast<char>(w >> 24)) + juce::String::charToString(static_cast<char>((w >> 16) & 0xff))
             + juce::String::charToString(static_cast<char>((w >> 8) & 0xff)) + juce::String::charToString(static_cast<char>(w & 0xff)); };
    EXPECT_EQ(code(words[2]), "Hlcy");
    EXPECT_EQ(code(words[3]), "HTMK");
}
