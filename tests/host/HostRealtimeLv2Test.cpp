// The LV2 build under the same rows as the VST3 one (HostRealtime.h). Its audio ports are fixed at stereo,
// the one layout an LV2 host can give it.
#include "HostRealtime.h"
#include "HostedLv2Plugin.h"

TEST(HostRealtime, TheLv2ModuleMakesNoHeapCallOnTheAudioThread)
{
    ASSERT_TRUE(HostedLv2Plugin::otherCopy().isEmpty()) << HostedLv2Plugin::otherCopy();
    hostrealtime::expectNoHeapCalls("LV2", HostedLv2Plugin::bundle(), {hostrealtime::Set::stereo()},
                                    [] { return HostedLv2Plugin::load(); });
}
