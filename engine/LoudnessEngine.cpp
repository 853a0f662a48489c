#include "LoudnessEngine.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

void LoudnessEngine::prepare(double fs, int32_t channels, const std::vector<double>&,
                             const std::vector<SpeakerPosition>&)
{
    sampleRate = engine_math::validSampleRate(fs);
    numChannels = std::max<int32_t>(1, channels);
    reset();
}

void LoudnessEngine::applySettings(const EngineSettings& newSettings) { settings = newSettings; }

void LoudnessEngine::process(float* const*, int32_t, int32_t) {}

void LoudnessEngine::reset() {}

void LoudnessEngine::clearMeterHistory() {}

EngineReadings LoudnessEngine::readings() const { return {}; }

int32_t LoudnessEngine::lookAheadSamples() const
{
    return std::max<int32_t>(1, static_cast<int32_t>(std::llround(sampleRate * 2.0 / 1000.0)));
}
