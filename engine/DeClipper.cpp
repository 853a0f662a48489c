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
    for (int32_t c = 0; c < m; ++c)
    {
        float* ring = rings.data() + static_cast<size_t>(c) * ringLength;
        const float x = input[c];
        output[c] = ring[centre];
        ring[writeIndex] = x;
    }
    if (!enabled)
        return;
    for (int32_t c = 0; c < m; ++c)
        if (std::fabs(output[c]) >= clipLevel)
            output[c] = rebuild(c, output[c]);
}

void DeClipper::processSamples(const float* const* input, float* const* output, int32_t m, int32_t start,
                               int32_t count)
{
    for (int32_t s = start; s < start + count; ++s)
    {
        writeIndex = writeIndex + 1 == ringLength ? 0 : writeIndex + 1;
        centre = writeIndex >= delaySamples ? writeIndex - delaySamples : writeIndex - delaySamples + ringLength;
        for (int32_t c = 0; c < m; ++c)
        {
            float* ring = rings.data() + static_cast<size_t>(c) * ringLength;
            const float x = input[c][s];
            output[c][s] = ring[centre];
            ring[writeIndex] = x;
        }
        if (enabled)
            for (int32_t c = 0; c < m; ++c)
                if (std::fabs(output[c][s]) >= clipLevel)
                    output[c][s] = rebuild(c, output[c][s]);
    }
}

void DeClipper::processBlock(const float* const* input, float* const* output, int32_t n, int32_t count)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t done = 0; done < count;)
    {
        // Up to a delay's worth at a time: the samples leaving the ring are then all in it already, and
        // none of the places the new samples take is read.
        const int32_t chunk = std::min(count - done, delaySamples);
        const int32_t firstIn = writeIndex + 1 == ringLength ? 0 : writeIndex + 1;
        const int32_t firstOut = firstIn >= delaySamples ? firstIn - delaySamples : firstIn - delaySamples + ringLength;
        // Runs of at most two pieces, split where the ring wraps.
        const int32_t inRun = std::min(chunk, ringLength - firstIn);
        const int32_t outRun = std::min(chunk, ringLength - firstOut);

        bool rebuilding = false;
        if (enabled)
            for (int32_t c = 0; c < m && !rebuilding; ++c)
            {
                const float* ring = rings.data() + static_cast<size_t>(c) * ringLength;
                float largest = 0.0f;
                for (int32_t s = 0; s < outRun; ++s)
                    largest = std::max(largest, std::fabs(ring[firstOut + s]));
                for (int32_t s = outRun; s < chunk; ++s)
                    largest = std::max(largest, std::fabs(ring[s - outRun]));
                rebuilding = largest >= clipLevel;
            }
        if (rebuilding)
        {
            // A sample to redraw: sample by sample, so each one sees the ring exactly as it stood then.
            processSamples(input, output, m, done, chunk);
        }
        else
        {
            for (int32_t c = 0; c < m; ++c)
            {
                float* ring = rings.data() + static_cast<size_t>(c) * ringLength;
                const float* in = input[c] + done;
                float* out = output[c] + done;
                // In first: input and output may be one array, and the two runs of the ring are apart.
                std::copy(in, in + inRun, ring + firstIn);
                std::copy(in + inRun, in + chunk, ring);
                std::copy(ring + firstOut, ring + firstOut + outRun, out);
                std::copy(ring, ring + (chunk - outRun), out + outRun);
            }
            writeIndex = (writeIndex + chunk) % ringLength;
            centre = writeIndex >= delaySamples ? writeIndex - delaySamples : writeIndex - delaySamples + ringLength;
        }
        done += chunk;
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
