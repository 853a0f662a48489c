// The shipped VST3 module makes no heap call on the audio thread, in every layout, rate and block size
// (HostRealtime.h). The count is taken at the module's boundary, so the VST3 wrapper compiled into the
// module is held to the rule as well as the processor.
#include "HostRealtime.h"

using hostrealtime::Set;

TEST(HostRealtime, TheVst3ModuleMakesNoHeapCallOnTheAudioThread)
{
    hostrealtime::expectNoHeapCalls("VST3", HostedPlugin::bundle(),
                                    {Set::mono(), Set::stereo(), Set::create5point1(), Set::create7point1(),
                                     Set::create7point1point2(), Set::create7point1point4()},
                                    [] { return HostedPlugin::load(); });
}
