/*
 * Checks how the processor saves and loads its state and how its two settings slots behave.
 * Helpers pass real or hand-built blocks through the public state calls, and Snapshot turns what a
 * load may change into one comparable value. The tests pin the saved bytes, then a round trip,
 * unusual XML that still loads, the slot operations, and last the damaged blocks that must leave
 * everything as it was. PARAM values are in plain units such as LUFS, while slot entries and SLOT
 * attributes hold normalised 0 to 1 values, so the same ID carries different numbers in the two
 * places.
 */
#include "HalcyraTidemarkProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The order in which a saved SLOT writes its values, after index and valid. Reordering the slot
// parameters changes the saved bytes and fails FreshInstanceBytes. The list leaves out bypass,
// which no slot stores.
const char* const slotOrder[] = {"preset",   "profile", "levelerOn",     "targetLufs",       "levelerTime",
                                 "maxBoost", "maxCut",  "limiterOn",     "limiterMode",      "detectionMode",
                                 "ceiling",  "deClip",  "binauralGuard", "binauralLimitLufs"};

juce::MemoryBlock saveState(HalcyraTidemarkProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// The size goes in as an int next to the pointer, so an empty block reaches the processor as size
// 0.
void loadState(HalcyraTidemarkProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// Adds JUCE's binary header and terminating zero to XML text. The text is parsed first, so only
// well-formed XML can be wrapped; anything else gives an empty block. Malformed input has to be
// built by hand, as BadBlocksChangeNothing does.
juce::MemoryBlock wrapXml(const juce::String& xmlText)
{
    auto xml = juce::parseXML(xmlText);
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// Takes a value in plain units, such as -16 for targetLufs, and normalises it for the host call.
// It reports a change but opens no gesture, and the ID must exist because the pointer is
// dereferenced unchecked.
void setParam(HalcyraTidemarkProcessor& p, const char* id, float denormalised)
{
    auto& parameter = *p.parameters.getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(denormalised));
}

// The inverse of setParam: reads the normalised value and returns it in plain units.
float getParam(HalcyraTidemarkProcessor& p, const char* id)
{
    auto& parameter = *p.parameters.getParameter(id);
    return parameter.convertFrom0to1(parameter.getValue());
}

// Walks the processor's own parameter list rather than slotOrder, so bypass is covered too.
std::vector<float> allNormalised(HalcyraTidemarkProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Everything a state load may change: parameters, slots, active slot, editor mode.
struct Snapshot
{
    std::vector<float> parameters;
    int active;
    bool valid0, valid1;
    // ID and value pairs in stored order, so a changed order or a lost ID counts as a difference,
    // not only a changed value.
    std::vector<std::pair<juce::String, float>> entries0, entries1;
    bool uiExpanded;

    static Snapshot of(HalcyraTidemarkProcessor& p)
    {
        // Copies the entries into pairs, which have the == that the vector comparison below relies
        // on.
        auto flatten = [](const std::vector<SlotEntry>& entries)
        {
            std::vector<std::pair<juce::String, float>> out;
            for (const auto& e : entries)
                out.emplace_back(e.id, e.value);
            return out;
        };
        // The values must follow the declaration order of the fields. A new field needs adding
        // here and in operator== as well, or a change to it would go unnoticed.
        return {allNormalised(p),
                p.slots.getActive(),
                p.slots.isValid(0),
                p.slots.isValid(1),
                flatten(p.slots.getEntries(0)),
                flatten(p.slots.getEntries(1)),
                p.uiExpanded};
    }

    // Compares floats exactly: a loaded state has to bring back the same numbers, not merely close
    // ones.
    bool operator==(const Snapshot& o) const
    {
        return parameters == o.parameters && active == o.active && valid0 == o.valid0 && valid1 == o.valid1 &&
               entries0 == o.entries0 && entries1 == o.entries1 && uiExpanded == o.uiExpanded;
    }
};

// Records the gestures and changes the host sees.
struct HostListener : juce::AudioProcessorListener
{
    // One text per callback in call order, such as "begin Max Cut", so a test can check the
    // sequence as well as the content.
    std::vector<std::string> events;
    // Records the display name, not the ID: maxCut appears as "Max Cut". The new value is ignored.
    void audioProcessorParameterChanged(juce::AudioProcessor* p, int index, float) override
    {
        events.push_back("change " + p->getParameters()[index]->getName(64).toStdString());
    }
    // Pure virtual in the base class, so it needs a body; nothing is recorded for it.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* p, int index) override
    {
        events.push_back("begin " + p->getParameters()[index]->getName(64).toStdString());
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* p, int index) override
    {
        events.push_back("end " + p->getParameters()[index]->getName(64).toStdString());
    }
};
} // namespace

// Pins the byte layout of a saved state: four bytes of magic, four bytes of length, the XML text
// and one zero byte. Hosts keep such blocks in their sessions, so a change in this layout affects
// states that are already stored.
TEST(State, FreshInstanceBytes)
{
    HalcyraTidemarkProcessor p;
    const auto block = saveState(p);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // 9 is the 8-byte header plus the terminating zero. The check is fatal because the reads below
    // rely on these bytes being there.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The same four bytes as a number: 'V' is 0x56 and comes first, so it is the lowest byte.
    // BadBlocksChangeNothing uses this number to build its headers.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    // The length field counts the XML text alone, without the header and without the final zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    // Takes the text from behind the header, up to but not including the zero.
    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8),
                                                     static_cast<int>(block.getSize() - 9));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE(text.containsChar('\n'));

    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PARAMETERS"));
    EXPECT_EQ(xml->getStringAttribute("uiExpanded"), "0");
    // One element for each of the fourteen slot parameters and one for bypass, followed by AB.
    EXPECT_EQ(xml->getNumChildElements(), 16);
    // The last of the 16 children, so AB comes after the parameters.
    auto* ab = xml->getChildElement(15);
    ASSERT_NE(ab, nullptr);
    EXPECT_TRUE(ab->hasTagName("AB"));
    EXPECT_EQ(ab->getStringAttribute("active"), "0");
    ASSERT_EQ(ab->getNumChildElements(), 2);

    auto* a = ab->getChildElement(0);
    EXPECT_EQ(a->getStringAttribute("index"), "0");
    EXPECT_EQ(a->getStringAttribute("valid"), "1");
    // index and valid, then the fourteen values. The check is fatal because the loop reads the
    // names at positions 2 to 15.
    ASSERT_EQ(a->getNumAttributes(), 16);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(a->getAttributeName(i + 2), slotOrder[i]);
    // The slot stores the normalised value, not the LUFS figure, and its text must parse back to
    // exactly the same number.
    EXPECT_EQ(a->getDoubleAttribute("targetLufs"),
              static_cast<double>(p.parameters.getParameter("targetLufs")->getValue()));

    auto* b = ab->getChildElement(1);
    EXPECT_EQ(b->getStringAttribute("index"), "1");
    EXPECT_EQ(b->getStringAttribute("valid"), "0");
    // Just index and valid: a slot that was never visited writes no values.
    EXPECT_EQ(b->getNumAttributes(), 2);
}

// Moves parameters, active slot and editor mode away from a saved state and expects one load to
// bring them all back, first in the same instance and then in a new one.
TEST(State, SaveChangeLoadRestoresEverything)
{
    HalcyraTidemarkProcessor p;
    setParam(p, "targetLufs", -16.0f);
    setParam(p, "levelerTime", 3.3f);
    setParam(p, "limiterMode", 1.0f);
    // The first visit to B starts from the current settings, so the maxCut set next belongs to B
    // alone.
    p.slots.selectSlot(p.parameters, 1);
    setParam(p, "maxCut", 4.0f);
    p.uiExpanded = true;
    const auto saved = saveState(p);
    // Taken after the save. A load captures the active slot from the live parameters, so the two
    // snapshots can only be equal if slot B already holds the maxCut of 4 here.
    const auto before = Snapshot::of(p);

    setParam(p, "targetLufs", -30.0f);
    setParam(p, "maxCut", 20.0f);
    setParam(p, "deClip", 1.0f);
    // Switching back to A also applies A's values, so the load has to undo a slot change on top of
    // the single edits.
    p.slots.selectSlot(p.parameters, 0);
    p.uiExpanded = false;

    loadState(p, saved);
    EXPECT_EQ(Snapshot::of(p), before);
    EXPECT_FLOAT_EQ(getParam(p, "maxCut"), 4.0f);
    EXPECT_EQ(p.slots.getActive(), 1);
    EXPECT_TRUE(p.uiExpanded);

    // A second instance loaded from the same block is the same.
    HalcyraTidemarkProcessor q;
    // q starts from its defaults, so whatever matches here came out of the block and not from
    // earlier calls.
    loadState(q, saved);
    EXPECT_EQ(Snapshot::of(q), before);
}

// Loads XML that differs from what a save writes but is still accepted. A case supplies the text
// and a check that runs on the processor after the load.
TEST(State, LoadVariants)
{
    struct Case
    {
        const char* name;
        const char* xml;
        std::function<void(HalcyraTidemarkProcessor&)> check;
    };
    const Case cases[] = {
        {"no AB: parameters load, A captured, B invalid",
         R"(<PARAMETERS><PARAM id="maxBoost" value="6"/></PARAMETERS>)",
         [](HalcyraTidemarkProcessor& p)
         {
             // A PARAM value is in plain units, so 6 is read back as 6 without any scaling.
             EXPECT_FLOAT_EQ(getParam(p, "maxBoost"), 6.0f);
             EXPECT_FLOAT_EQ(getParam(p, "ceiling"), -2.0f)
                 << "parameters the state does not mention keep their values";
             EXPECT_EQ(p.slots.getActive(), 0);
             EXPECT_TRUE(p.slots.isValid(0));
             EXPECT_FALSE(p.slots.isValid(1));
             // The state had no AB element, so slot A was filled from the live parameters with one
             // entry for each of the fourteen IDs.
             EXPECT_EQ(p.slots.getEntries(0).size(), 14u);
             EXPECT_FALSE(p.uiExpanded);
         }},
        {"active and index out of range go to the nearest slot",
         R"(<PARAMETERS uiExpanded="1"><AB active="7"><SLOT index="-3" valid="1" maxCut="0.25"/><SLOT index="9" valid="1" maxCut="0.5"/></AB></PARAMETERS>)",
         [](HalcyraTidemarkProcessor& p)
         {
             EXPECT_TRUE(p.uiExpanded);
             // Active 7 becomes slot 1. In the same way SLOT index -3 lands in slot 0 and index 9
             // in slot 1.
             EXPECT_EQ(p.slots.getActive(), 1);
             const auto a = p.slots.getEntries(0);
             // An inactive slot keeps exactly the entries its element names; the missing thirteen
             // are not filled in.
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(a[0].id, "maxCut");
             EXPECT_FLOAT_EQ(a[0].value, 0.25f);
             // The active slot is captured from the live parameters after the load.
             EXPECT_EQ(p.slots.getEntries(1).size(), 14u);
         }},
        {"a second SLOT with the same index replaces the first",
         R"(<PARAMETERS><AB active="1"><SLOT index="0" valid="1" maxCut="0.25"/><SLOT index="0" valid="1" maxBoost="0.75" ceiling="0.5"/></AB></PARAMETERS>)",
         [](HalcyraTidemarkProcessor& p)
         {
             const auto a = p.slots.getEntries(0);
             // The second element replaces the whole slot instead of merging into it: the maxCut
             // from the first one is gone.
             ASSERT_EQ(a.size(), 2u);
             EXPECT_EQ(a[0].id, "maxBoost");
             EXPECT_EQ(a[1].id, "ceiling");
             EXPECT_FALSE(p.slots.isValid(1) && p.slots.getActive() == 0);
         }},
        {"unknown IDs are kept and skipped when applied; non-numbers load as 0",
         R"(<PARAMETERS><AB active="0"><SLOT index="0" valid="1"/><SLOT index="1" valid="1" oldKnob="0.3" maxCut="abc" maxBoost="0.5"/></AB></PARAMETERS>)",
         [](HalcyraTidemarkProcessor& p)
         {
             const auto b = p.slots.getEntries(1);
             // oldKnob, maxCut and maxBoost in attribute order; index and valid describe the slot
             // and are not entries.
             ASSERT_EQ(b.size(), 3u);
             EXPECT_EQ(b[0].id, "oldKnob");
             EXPECT_FLOAT_EQ(b[1].value, 0.0f);
             // Applies the loaded entries. oldKnob matches no parameter and is passed over without
             // stopping the two entries after it.
             p.slots.selectSlot(p.parameters, 1);
             EXPECT_FLOAT_EQ(getParam(p, "maxCut"), 0.0f);
             // The stored 0.5 is normalised and comes out as 12 in maxBoost's units.
             EXPECT_FLOAT_EQ(getParam(p, "maxBoost"), 12.0f);
             // Selecting B applies its entries without capturing again, so it still has three, the
             // unknown ID among them.
             EXPECT_EQ(p.slots.getEntries(1).size(), 3u);
         }},
        {"exponents as JUCE writes them, and long ones that still fit, load",
         R"(<PARAMETERS><PARAM id="maxCut" value="2.5e+0"/><AB active="0"><SLOT index="1" valid="1" maxCut="1e-05" maxBoost="5000000000e-0000000000010"/></AB></PARAMETERS>)",
         [](HalcyraTidemarkProcessor& p)
         {
             EXPECT_FLOAT_EQ(getParam(p, "maxCut"), 2.5f);
             const auto b = p.slots.getEntries(1);
             ASSERT_EQ(b.size(), 2u);
             // Small enough that a value read without its exponent, 1 in place of 0.00001, would
             // stand out.
             EXPECT_FLOAT_EQ(b[0].value, 1e-5f);
             // 5000000000 times 10^-10 is 0.5. The exponent is written with 13 digits, but leading
             // zeros do not count, so its size is 10 and the value is accepted.
             EXPECT_FLOAT_EQ(b[1].value, 0.5f);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor per case, so that no slot or parameter carries over from the one before.
        HalcyraTidemarkProcessor p;
        // Set before the load in every case; the first case reads it back to show that an
        // unmentioned parameter is left alone.
        setParam(p, "ceiling", -2.0f);
        const auto block = wrapXml(c.xml);
        // A typing error in a case's XML would give an empty block; without this the case would go
        // on with nothing loaded.
        ASSERT_GT(block.getSize(), 0u);
        loadState(p, block);
        c.check(p);
    }
}

// Walks one processor through a chain of slot changes while a listener records what the host is
// told. The steps build on each other: later checks rely on values that earlier ones left in A, B
// and the live parameters.
TEST(State, SlotOperations)
{
    HalcyraTidemarkProcessor p;
    HostListener host;
    p.addListener(&host);

    // With A active, change the target, press B for the first time: B equals the changed setting.
    setParam(p, "targetLufs", -18.0f);
    // setParam reports a change of its own, so the list is emptied before each operation whose
    // events are checked.
    host.events.clear();
    // Leaving A stores the live values in A, and B, still invalid, takes the same ones. No
    // parameter moves, so the host hears nothing.
    p.slots.selectSlot(p.parameters, 1);
    EXPECT_EQ(p.slots.getActive(), 1);
    EXPECT_TRUE(host.events.empty()) << "first visit to B must not change anything audible";
    EXPECT_FLOAT_EQ(getParam(p, "targetLufs"), -18.0f);

    // Change maxCut on B, press A: maxCut returns with a gesture, the target stays (captured into A).
    setParam(p, "maxCut", 3.0f);
    // Set while B is active, to show that going back to A does not touch it.
    setParam(p, "bypass", 1.0f);
    host.events.clear();
    p.slots.selectSlot(p.parameters, 0);
    EXPECT_FLOAT_EQ(getParam(p, "maxCut"), 12.0f);
    EXPECT_FLOAT_EQ(getParam(p, "targetLufs"), -18.0f);
    EXPECT_FLOAT_EQ(getParam(p, "bypass"), 1.0f) << "bypass is never stored in a slot";
    // A was captured while maxCut was still 12, so 3 goes back to 12. The other slot values are
    // the same in A and B and send no event, and the one change sits between its gesture begin and
    // end.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin Max Cut", "change Max Cut", "end Max Cut"}));

    // Pressing the active slot does nothing, not even a capture.
    setParam(p, "maxBoost", 1.0f);
    // The stored entries of A, not the live values: maxBoost is already 1 in the parameters but
    // not here, so a capture on the next call would show up as a difference.
    const auto aBefore = p.slots.getEntries(0);
    host.events.clear();
    p.slots.selectSlot(p.parameters, 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(p.slots.getEntries(0).size(), aBefore.size());
    for (size_t i = 0; i < aBefore.size(); ++i)
        EXPECT_EQ(p.slots.getEntries(0)[i].value, aBefore[i].value);

    // COPY with B active makes A equal to B and leaves B active.
    p.slots.selectSlot(p.parameters, 1);
    setParam(p, "ceiling", -3.0f);
    host.events.clear();
    // The ceiling of -3 exists only in the live parameters at this point, so the copy has to take
    // those and not the entries B stored earlier.
    p.slots.copyActiveToOther(p.parameters);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(p.slots.getActive(), 1);
    const auto a = p.slots.getEntries(0), b = p.slots.getEntries(1);
    // Fatal, because the loop walks both lists with one index. It also compares by position, so
    // the two slots must hold their IDs in the same order.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].value, b[i].value) << a[i].id;
    p.slots.selectSlot(p.parameters, 0);
    // Selecting A applies the copied entries; -3 already was the live value, so it stays.
    EXPECT_FLOAT_EQ(getParam(p, "ceiling"), -3.0f);
    EXPECT_FLOAT_EQ(getParam(p, "bypass"), 1.0f);

    // Index out of range goes to the nearest slot.
    p.slots.selectSlot(p.parameters, 5);
    EXPECT_EQ(p.slots.getActive(), 1);
    p.slots.selectSlot(p.parameters, -2);
    EXPECT_EQ(p.slots.getActive(), 0);
    // host is declared after p and therefore destroyed before it; removing it keeps p from holding
    // a pointer to a dead listener.
    p.removeListener(&host);
}

// A fuzzer's input on which JUCE's XML parser looped forever: a state with a processing instruction
// among its elements and a second, damaged copy after the terminating zero.
const unsigned char parserHangInput[] = {
    0x56, 0x43, 0x32, 0x21, 0x7e, 0x04, 0x00, 0x00, 0x3c, 0x3f, 0x78, 0x6d, 0x6c, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6f,
    0x6e, 0x3d, 0x22, 0x31, 0x2e, 0x30, 0x22, 0x20, 0x65, 0x6e, 0x63, 0x6f, 0x64, 0x69, 0x6e, 0x67, 0x3d, 0x22, 0x55, 0x54,
    0x46, 0x2d, 0x38, 0x22, 0x3f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x45, 0x54, 0x45, 0x52, 0x53, 0x20, 0x75, 0x69,
    0x45, 0x78, 0x70, 0x61, 0x6e, 0x64, 0x65, 0x64, 0x3d, 0x22, 0x31, 0x22, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20,
    0x69, 0x64, 0x3d, 0x22, 0x70, 0x72, 0x65, 0x73, 0x65, 0x74, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22, 0x34,
    0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64, 0x3d, 0x22, 0x70, 0x72, 0x6f, 0x66,
    0x69, 0x6c, 0x65, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22, 0x34, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50,
    0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64, 0x3d, 0x22, 0x6c, 0x65, 0x76, 0x65, 0x6c, 0x65, 0x72, 0x4f, 0x6e, 0x22, 0x20,
    0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22, 0x31, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20,
    0x69, 0x64, 0x3d, 0x22, 0x74, 0x61, 0x72, 0x67, 0x65, 0x74, 0x4c, 0x75, 0x66, 0x73, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75,
    0x65, 0x3d, 0x22, 0x2d, 0x32, 0x33, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64,
    0x3d, 0x22, 0x6c, 0x65, 0x76, 0x65, 0x6c, 0x65, 0x72, 0x54, 0x69, 0x6d, 0x65, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65,
    0x3d, 0x22, 0x31, 0x2e, 0x35, 0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64, 0x41, 0x22, 0x6d,
    0x61, 0x78, 0x42, 0x6f, 0x6f, 0x73, 0x74, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22, 0x31, 0x32, 0x2e, 0x30,
    0x22, 0x2f, 0x3e, 0x22, 0x30, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64, 0x3d,
    0x22, 0x64, 0x65, 0x74, 0x65, 0x63, 0x74, 0x69, 0x6f, 0x6e, 0x4d, 0x6f, 0x64, 0x65, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75,
    0x65, 0x3d, 0x22, 0x30, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x3f, 0x41, 0x52, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41,
    0x4d, 0x20, 0x69, 0x64, 0x41, 0x22, 0x6d, 0x61, 0x78, 0x42, 0x6f, 0x6f, 0x73, 0x74, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75,
    0x65, 0x3d, 0x22, 0x31, 0x32, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64, 0x3d,
    0x22, 0x6d, 0x61, 0x78, 0x43, 0x75, 0x74, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22, 0x31, 0x32, 0x2e, 0x30,
    0x22, 0x2f, 0x3e, 0x3c, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x20, 0x69, 0x64, 0x3d, 0x22, 0x6c, 0x69, 0x6d, 0x69, 0x74, 0x65,
    0x72, 0x4f, 0x6e, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22, 0x30, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x50,
    0x41, 0x31, 0x2e, 0x30, 0x22, 0x20, 0x65, 0x6e, 0x63, 0x6f, 0x64, 0x69, 0x6e, 0x67, 0x3d, 0x22, 0x55, 0x54, 0x46, 0x2d,
    0x33, 0x22, 0x3f, 0x3e, 0x22, 0x20, 0x76, 0x59, 0x61, 0x6c, 0x75, 0x64, 0x3d, 0x22, 0x62, 0x69, 0x6e, 0x61, 0x75, 0x72,
    0x61, 0x6c, 0x4c, 0x69, 0x6d, 0x69, 0x74, 0x4c, 0x75, 0x66, 0x73, 0x22, 0x20, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x3d, 0x22,
    0x2d, 0x31, 0x38, 0x2e, 0x30, 0x22, 0x2f, 0x3e, 0x3c, 0x2f, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x45, 0x54, 0x45, 0x52, 0x53,
    0x3e, 0x00, 0x72, 0x4f, 0x6e, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x69, 0x6d, 0x69, 0x74, 0x65, 0x72, 0x4d,
    0x6f, 0x64, 0x65, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x7e, 0x64, 0x65, 0x74, 0x65, 0x63, 0x74, 0x69, 0x6f, 0x6e, 0x4d,
    0x6f, 0x64, 0x65, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x63, 0x65, 0x69, 0x6c, 0x69, 0x6e, 0x67, 0x3d, 0x22, 0x30,
    0x2e, 0x35, 0x22, 0x20, 0x64, 0x65, 0x43, 0x6c, 0x69, 0x70, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x62, 0x69, 0x6e,
    0x61, 0x75, 0x72, 0x61, 0x6c, 0x47, 0x75, 0x61, 0x72, 0x64, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x62, 0x69, 0x6e,
    0x61, 0x75, 0x72, 0x61, 0x6c, 0x4c, 0x69, 0x6d, 0x69, 0x74, 0x4c, 0x75, 0x66, 0x73, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22,
    0x2f, 0x3e, 0x3c, 0x53, 0x4c, 0x4f, 0x54, 0x20, 0x69, 0x6e, 0x64, 0x65, 0x78, 0x3d, 0x22, 0x31, 0x22, 0x20, 0x76, 0x61,
    0x6c, 0x69, 0x64, 0x3d, 0x22, 0x30, 0x22, 0x20, 0x70, 0x72, 0x65, 0x73, 0x65, 0x74, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22,
    0x20, 0x70, 0x72, 0x6f, 0x66, 0x69, 0x6c, 0x65, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x65, 0x76, 0x65, 0x6c,
    0x65, 0x72, 0x4f, 0x6e, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x74, 0x61, 0x72, 0x67, 0x65, 0x74, 0x4c, 0x75, 0x66,
    0x73, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x65, 0x76, 0x65, 0x6c, 0x65, 0x72, 0x54, 0x69, 0x6d, 0x65, 0x3d,
    0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6d, 0x61, 0x78, 0x42, 0x6f, 0x6f, 0x73, 0x74, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22,
    0x20, 0x6d, 0x61, 0x78, 0x43, 0x75, 0x74, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x69, 0x6d, 0x69, 0x74, 0x65,
    0x72, 0x6f, 0x66, 0x69, 0x6c, 0x65, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x65, 0x76, 0x65, 0x6c, 0x65, 0x72,
    0x4f, 0x6e, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x74, 0x61, 0x72, 0x67, 0x65, 0x74, 0x4c, 0x75, 0x66, 0x73, 0x3d,
    0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x65, 0x76, 0x65, 0x6c, 0x65, 0x72, 0x54, 0x69, 0x6d, 0x65, 0x3d, 0x22, 0x30,
    0x2e, 0x35, 0x22, 0x20, 0x6d, 0x61, 0x78, 0x42, 0x6f, 0x6f, 0x73, 0x74, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6d,
    0x61, 0x78, 0x43, 0x75, 0x74, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x69, 0x6d, 0x69, 0x74, 0x65, 0x72, 0x4f,
    0x6e, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x6c, 0x69, 0x6d, 0x69, 0x74, 0x65, 0x72, 0x4d, 0x6f, 0x64, 0x65, 0x3d,
    0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x64, 0x65, 0x74, 0x65, 0x63, 0x74, 0x69, 0x6f, 0x6e, 0x4d, 0x6f, 0x64, 0x65, 0x3d,
    0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x63, 0x65, 0x69, 0x6c, 0x69, 0x6e, 0x67, 0x3d, 0x22, 0x30, 0x2e, 0x00, 0x00, 0x20,
    0x64, 0x65, 0x43, 0x6c, 0x69, 0x70, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x62, 0x69, 0x6e, 0x61, 0x75, 0x72, 0x61,
    0x6c, 0x47, 0x75, 0x61, 0x72, 0x64, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x20, 0x62, 0x69, 0x6e, 0x61, 0x75, 0x72, 0x61,
    0x6c, 0x4c, 0x69, 0x6d, 0x69, 0x74, 0x4c, 0x75, 0x66, 0x73, 0x3d, 0x22, 0x30, 0x2e, 0x35, 0x22, 0x2f, 0x3e, 0x3c, 0x2f,
    0x41, 0x42, 0x3e, 0x3c, 0x2f, 0x50, 0x41, 0x52, 0x41, 0x4d, 0x45, 0x54, 0x45, 0x52, 0x53, 0x3e, 0x00,
};

// Feeds one processor a series of damaged or foreign blocks and expects each to be refused as a
// whole: no parameter, slot, active index or editor mode may move.
TEST(State, BadBlocksChangeNothing)
{
    HalcyraTidemarkProcessor p;
    setParam(p, "targetLufs", -20.0f);
    p.slots.selectSlot(p.parameters, 1);
    setParam(p, "maxCut", 5.0f);
    // Many of the bad texts carry uiExpanded="0", so a load that applied part of one before giving
    // up would show in this flag.
    p.uiExpanded = true;
    const auto good = saveState(p);
    const auto before = Snapshot::of(p);

    // Builds a block whose length field is independent of the body, so a case can claim more or
    // less than it holds. The two numbers are copied in the machine's byte order, which matches
    // the saved format on little-endian machines. No terminating zero is added.
    auto withHeader = [](uint32_t magic, uint32_t length, const std::string& body)
    {
        juce::MemoryBlock b;
        b.append(&magic, 4);
        b.append(&length, 4);
        b.append(body.data(), body.size());
        return b;
    };
    std::string hugeAttributes = "<?xml version=\"1.0\"?><PARAMETERS";
    // The names a0 to a19999 all differ, so the duplicate attribute rule is not what makes this
    // text fail.
    for (int i = 0; i < 20000; ++i)
        hugeAttributes += " a" + std::to_string(i) + "=\"1\"";
    // Never closed: a parser must give up on it without taking the plug-in down.

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    cases.emplace_back("empty", juce::MemoryBlock());
    // Cuts a good block inside the header: up to 4 bytes hold part or all of the magic, 8 bytes a
    // complete header with no text behind it.
    for (size_t n = 1; n <= 8; ++n)
        cases.emplace_back(std::to_string(n) + " bytes", juce::MemoryBlock(good.getData(), n));
    cases.emplace_back("wrong magic", withHeader(0x21324357u, 20, "<PARAMETERS/>\0"));
    // The body is complete XML, so it is the length of 0 in the header that must lead to the
    // refusal.
    cases.emplace_back("zero length", withHeader(0x21324356u, 0, "<PARAMETERS/>"));
    // Read as a signed 32-bit number this length is negative, so a check that it is no larger than
    // the data would let it pass.
    cases.emplace_back("length with top bit", withHeader(0x21324356u, 0x80000010u, "<PARAMETERS/>"));
    // Claims 100000 bytes where 26 follow, and the element is not closed either.
    cases.emplace_back("length longer than data",
                       withHeader(0x21324356u, 100000, "<PARAMETERS uiExpanded=\"0\""));
    // The header is intact and still states the full length, while the text stops halfway through.
    cases.emplace_back("truncated XML", juce::MemoryBlock(good.getData(), good.getSize() / 2));
    // 0xc3 opens a two-byte sequence, but 0x28 after it is not a continuation byte, so these 12
    // bytes are not valid UTF-8.
    cases.emplace_back("non-UTF-8 bytes",
                       withHeader(0x21324356u, 12, "\xff\xfe\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c"));
    // 0xf0 announces a four-byte character, yet the closing quote comes next. A decoder that
    // trusted it would step over the quote and the end of the element.
    const std::string cutSequence = "<PARAMETERS uiExpanded=\"0\"><PARAM id=\"maxCut\" value=\"3\xf0\"/></PARAMETERS>";
    cases.emplace_back("broken multi-byte sequence",
                       withHeader(0x21324356u, static_cast<uint32_t>(cutSequence.size()), cutSequence));
    // XML allows an attribute name once per element. Neither 3 nor 7 may be picked; the block is
    // refused.
    const std::string duplicate = R"(<PARAMETERS><PARAM id="maxCut" value="3.0" value="7"/></PARAMETERS>)";
    cases.emplace_back("duplicate attribute",
                       withHeader(0x21324356u, static_cast<uint32_t>(duplicate.size()), duplicate));
    // Well-formed and correctly wrapped, so only the root's tag name tells it from a state.
    cases.emplace_back("root is not PARAMETERS",
                       wrapXml(R"(<OTHER uiExpanded="0"><AB active="0"/></OTHER>)"));
    cases.emplace_back("huge attribute count",
                       withHeader(0x21324356u, static_cast<uint32_t>(hugeAttributes.size()), hugeAttributes));
    // 24 is the length of the text without its zero. The first four bytes are not the magic.
    cases.emplace_back("plain text", juce::MemoryBlock("hello world, not a state", 24));
    // Shapes no saved state has, as raw text (JUCE would drop them on the way through its own writer).
    const auto rawState = [&](const std::string& text) {
        // The length includes the terminating zero here, one more than JUCE's own writer would put
        // down.
        return withHeader(0x21324356u, static_cast<uint32_t>(text.size() + 1), text + std::string(1, '\0'));
    };
    // Apart from the instruction this is an ordinary state with an AB element, so nothing else
    // gives a reason to refuse it.
    cases.emplace_back("processing instruction among the elements",
                       rawState(R"(<?xml version="1.0"?><PARAMETERS uiExpanded="0"><?AR/><AB active="0"/></PARAMETERS>)"));
    cases.emplace_back("comment", rawState(R"(<PARAMETERS uiExpanded="0"><!-- x --><AB active="0"/></PARAMETERS>)"));
    cases.emplace_back("text between elements", rawState(R"(<PARAMETERS uiExpanded="0">x<AB active="0"/></PARAMETERS>)"));
    // Both roots are complete by themselves; a reader that stopped after the first would accept
    // the block.
    cases.emplace_back("two roots", rawState(R"(<PARAMETERS uiExpanded="0"/><PARAMETERS uiExpanded="0"/>)"));
    // sizeof passes the whole array, including the bytes behind the first zero, where a string
    // length would stop.
    cases.emplace_back("input that hung the XML parser", juce::MemoryBlock(parserHangInput, sizeof(parserHangInput)));
    // JUCE's number parser keeps the exponent in an int: ten significant digits overflow it.
    cases.emplace_back("parameter value with an overflowing exponent",
                       wrapXml(R"(<PARAMETERS uiExpanded="0"><PARAM id="maxCut" value="1e00099999999999"/></PARAMETERS>)"));
    // The same in a SLOT attribute and with a negative exponent. 339730262756348 is far beyond
    // 2147483647, the largest 32-bit int.
    cases.emplace_back("slot value with an overflowing exponent",
                       wrapXml(R"(<PARAMETERS><AB active="0"><SLOT index="0" valid="1" levelerTime=".07e-339730262756348"/></AB></PARAMETERS>)"));

    // The blocks go through the same processor in turn, so a case that changes something also
    // makes the following ones fail; the first failure is the one to look at.
    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE(name);
        loadState(p, block);
        const auto after = Snapshot::of(p);
        // Compared field by field and not with ==, so that a failure shows which part of the state
        // moved.
        EXPECT_EQ(after.parameters, before.parameters);
        EXPECT_EQ(after.active, before.active);
        EXPECT_EQ(after.valid0, before.valid0);
        EXPECT_EQ(after.valid1, before.valid1);
        EXPECT_EQ(after.entries0, before.entries0);
        EXPECT_EQ(after.entries1, before.entries1);
        EXPECT_EQ(after.uiExpanded, before.uiExpanded);
    }

    // The good block still loads afterwards.
    loadState(p, good);
    EXPECT_TRUE(Snapshot::of(p) == before);
}
