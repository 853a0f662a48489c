#include "ContentProfile.h"

namespace
{
constexpr ContentProfile profiles[ContentProfile::count] = {
    // attack release hold  gateOff gateFloor slow  trMax trRatio
    {0.06, 1.0, 0.5, 18.0, -55.0, 6.0, 4.5, 0.55},  // Live
    {0.15, 1.3, 1.0, 20.0, -50.0, 8.0, 3.0, 0.4},   // Speech
    {0.08, 0.9, 0.7, 22.0, -55.0, 6.0, 4.0, 0.5},   // Broadcast
    {0.25, 1.6, 1.2, 26.0, -60.0, 10.0, 5.0, 0.55}, // Music
    {0.12, 1.0, 0.8, 24.0, -58.0, 8.0, 4.0, 0.5},   // Universal
};
} // namespace

const ContentProfile& ContentProfile::forIndex(int32_t index)
{
    if (index < 0 || index >= count)
        index = universalIndex;
    return profiles[index];
}
