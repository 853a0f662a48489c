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
struct ComponentFinder : juce::ExtensionsVisitor
{
    Steinberg::Vst::IComponent* component = nullptr;
    void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
};

juce::String toJuceString(const Steinberg::Vst::String128 s)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(s)));
}
} // namespace

TEST(Host, OneProgramNamedDefault)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    ComponentFinder finder;
    plugin->getExtensions(finder);
    ASSERT_NE(finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(finder.component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)),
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
