#include "DeClipper.h"

#include <algorithm>
#include <cmath>

void DeClipper::prepare(int32_t channels)
{
    numChannels = std::max<int32_t>(1, channels);
    rings.assign(static_cast<size_t>(numChannels) * ringLength, 0.0f);
    reset();
}

void DeClipper::reset()
{
    std::fill(rings.begin(), rings.end(), 0.0f);
    writeIndex = 0;
}

void DeClipper::processSample(const float* input, float* output, int32_t n)
{
    const int32_t m = std::min(n, numChannels);
    writeIndex = writeIndex + 1 == ringLength ? 0 : writeIndex + 1;
    centre = writeIndex >= delaySamples ? writeIndex - delaySamples : writeIndex - delaySamples + ringLength;
    float* newest = rings.data() + static_cast<size_t>(writeIndex) * static_cast<size_t>(numChannels);
    const float* delayed = rings.data() + static_cast<size_t>(centre) * static_cast<size_t>(numChannels);
    // A plain loop: a library copy call costs more than the few channels it moves.
    for (int32_t c = 0; c < m; ++c)
    {
        newest[c] = input[c];
        output[c] = delayed[c];
    }
    if (!enabled)
        return;
    for (int32_t c = 0; c < m; ++c)
        if (std::fabs(output[c]) >= clipLevel)
            output[c] = rebuild(c, output[c]);
}

void DeClipper::processBlock(const float* const* input, float* const* output, int32_t n, int32_t count)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t s = 0; s < count; ++s)
    {
        writeIndex = writeIndex + 1 == ringLength ? 0 : writeIndex + 1;
        centre = writeIndex >= delaySamples ? writeIndex - delaySamples : writeIndex - delaySamples + ringLength;
        float* newest = rings.data() + static_cast<size_t>(writeIndex) * static_cast<size_t>(numChannels);
        const float* delayed = rings.data() + static_cast<size_t>(centre) * static_cast<size_t>(numChannels);
        for (int32_t c = 0; c < m; ++c)
        {
            newest[c] = input[c][s];
            output[c][s] = delayed[c];
        }
        if (enabled)
            for (int32_t c = 0; c < m; ++c)
                if (std::fabs(output[c][s]) >= clipLevel)
                    output[c][s] = rebuild(c, output[c][s]);
    }
}

float DeClipper::rebuild(int32_t channel, float x) const
{
    const float v = clipLevel < 0.5f ? 0.5f : std::min(clipLevel, 1.0f);
    const bool positive = x > 0.0f;
    auto p = [&](int32_t k)
    {
        int32_t index = centre + k;
        if (index < 0)
            index += ringLength;
        else if (index >= ringLength)
            index -= ringLength;
        return at(channel, index);
    };
    auto clipped = [&](float s) { return positive ? s >= v : s <= -v; };

    if (!clipped(x))
        return x;

    int32_t b = 0;
    while (clipped(p(b - 1)) && b > -maxBehind)
        --b;
    if (clipped(p(b - 1)))
        return x; // run reaches back too far to bridge

    int32_t f = 0;
    while (f < maxAhead && clipped(p(f + 1)))
        ++f;
    if (clipped(p(f + 1)))
        return x; // run reaches too far ahead

    const int32_t m = f - b + 1;
    if (m == 1)
    {
        if (std::fabs(x) < 0.999f)
            return x; // a lone loud sample is only a clip when it sits at full scale
    }
    else
    {
        const float tolerance = std::clamp(flatness, 1e-5f, 0.05f);
        bool flat = false;
        for (int32_t k = b; k < f && !flat; ++k)
            flat = std::fabs(p(k + 1) - p(k)) <= tolerance;
        if (!flat)
            return x; // loud but not flat-topped: genuine programme
    }

    const float p0 = p(b - 1);
    const float p1 = p(f + 1);
    const float pm1 = p(b - 2);
    const float p2 = p(f + 2);
    const auto span = static_cast<float>(m + 1);
    const float t = static_cast<float>(1 - b) / span;
    const float t2 = t * t;
    const float t3 = t2 * t;
    float y = (2.0f * t3 - 3.0f * t2 + 1.0f) * p0 + (t3 - 2.0f * t2 + t) * span * (p0 - pm1) +
              (3.0f * t2 - 2.0f * t3) * p1 + (t3 - t2) * span * (p2 - p1);
    y = std::clamp(y, -2.0f, 2.0f);
    if (positive && y < 0.0f)
        y = 0.0f;
    else if (!positive && y > 0.0f)
        y = 0.0f;
    return y;
}
