// Delivery by hand, measured from outside: music-like and speech-like stereo programmes (48 kHz) at
// loudness levels from -50 to -6 LUFS, each delivered with --normalize to every delivery standard the tool
// knows, the output measured with libebur128 (integrated loudness) and a 16x true-peak reference. A delivery
// lands when it is within 0.1 LU of the standard's target with the true peak at most 0.1 dB over its maximum.
//   normalize_grid TOOL WORK_DIR [SECONDS] [EXTRA TOOL OPTIONS...]
#include "DeliverySpec.h"
#include "DemoProgramme.h"
#include "Ebur128Reference.h"
#include "ReferenceTruePeak.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
const double levels[] = {-50, -40, -32, -26, -18, -10, -6};
const char* const standardNames[] = {"ebu-r128", "atsc-a85", "streaming", "atmos"};

std::vector<std::vector<float>> planar(const juce::AudioBuffer<float>& b)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(b.getNumChannels()));
    for (int c = 0; c < b.getNumChannels(); ++c)
        out[static_cast<size_t>(c)].assign(b.getReadPointer(c), b.getReadPointer(c) + b.getNumSamples());
    return out;
}

// A hot master: the programme pushed into a soft clipper (0.99 tanh), so its peaks stay under full scale.
juce::AudioBuffer<float> softClipped(const juce::AudioBuffer<float>& audio, double gainDb)
{
    juce::AudioBuffer<float> out(audio);
    const double g = std::pow(10.0, gainDb / 20.0);
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (auto* x = out.getWritePointer(c), *end = x + out.getNumSamples(); x != end; ++x)
            *x = static_cast<float>(0.99 * std::tanh(g * *x / 0.99));
    return out;
}

// Music: chords with slow dynamics; speech: syllables and pauses at two levels. Scaled to the level where
// the peaks allow it; louder ones are driven into a soft clipper until they reach it (or as far as it goes),
// as a hot master is.
juce::AudioBuffer<float> programme(bool speech, double level, double seconds, double& actualLufs)
{
    const std::vector<demo_programme::Passage> music{
        {12, false, -20, -20}, {10, false, -28, -18}, {8, false, -16, -16}, {10, false, -24, -24}};
    const std::vector<demo_programme::Passage> talk{{8, true, -22, -22}, {6, true, -27, -27}, {8, true, -20, -20}};
    auto audio = demo_programme::make(fs, 2, seconds, speech ? 11u : 12u, speech ? talk : music);
    auto loudness = [](const juce::AudioBuffer<float>& b)
    { return ebur128_reference::measure(planar(b), fs).integratedLufs; };
    const double lufs = loudness(audio);
    const double peakDb = 20.0 * std::log10(std::max(1e-9f, audio.getMagnitude(0, audio.getNumSamples())));
    const double linearGainDb = level - lufs;
    if (linearGainDb <= -0.1 - peakDb)
    {
        audio.applyGain(static_cast<float>(std::pow(10.0, linearGainDb / 20.0)));
        actualLufs = lufs + linearGainDb;
        return audio;
    }
    double low = linearGainDb - 3.0, high = linearGainDb + 30.0;
    for (int i = 0; i < 14; ++i)
    {
        const double mid = 0.5 * (low + high);
        (loudness(softClipped(audio, mid)) < level ? low : high) = mid;
    }
    auto hot = softClipped(audio, low);
    actualLufs = loudness(hot);
    return hot;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), fs, 2, 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

bool readWav(const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return false;
    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    return reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
}

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Result
{
    std::string name, standard;
    double inputLufs = 0, outputLufs = 0, truePeakDbtp = 0;
    int exitCode = 0, passes = 0;
    double trimDb = 0;
    bool lands = false;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: normalize_grid TOOL WORK_DIR [SECONDS] [EXTRA TOOL OPTIONS...]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const juce::File work(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60.0;
    std::string extra;
    for (int i = 4; i < argc; ++i)
        extra += " " + quote(argv[i]);
    work.createDirectory();

    struct Job
    {
        std::string name, standard;
        double inputLufs;
    };
    std::vector<Job> jobs;
    for (const bool speech : {false, true})
        for (const double level : levels)
        {
            double actual = 0;
            const auto audio = programme(speech, level, seconds, actual);
            char name[64];
            std::snprintf(name, sizeof(name), "%s%+03.0f", speech ? "speech" : "music", level);
            if (!writeWav(work.getChildFile(juce::String(name) + ".wav"), audio))
                return 1;
            for (const char* standard : standardNames)
                jobs.push_back({name, standard, actual});
        }

    std::vector<Result> results(jobs.size());
    std::atomic<size_t> next{0};
    std::mutex printing;
    auto worker = [&]
    {
        for (size_t j = next++; j < jobs.size(); j = next++)
        {
            const auto& job = jobs[j];
            const auto in = work.getChildFile(juce::String(job.name) + ".wav");
            const auto out = work.getChildFile(juce::String(job.name) + "-" + job.standard + ".wav");
            const auto json = work.getChildFile(juce::String(job.name) + "-" + job.standard + ".json");
            const auto report = work.getChildFile(juce::String(job.name) + "-" + job.standard + ".txt");
            const std::string command = quote(tool) + " " + quote(in.getFullPathName().toStdString()) + " " +
                                        quote(out.getFullPathName().toStdString()) + " --spec " + job.standard +
                                        " --normalize --quiet --json " + quote(json.getFullPathName().toStdString()) +
                                        extra + " > " + quote(report.getFullPathName().toStdString()) + " 2>&1";
            const int status = std::system(command.c_str());
            Result r;
            r.name = job.name;
            r.standard = job.standard;
            r.inputLufs = job.inputLufs;
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            const auto v = juce::JSON::parse(json);
            r.passes = v["normalize"]["passes"];
            r.trimDb = v["trim"]["gainDb"];
            juce::AudioBuffer<float> audio;
            if (readWav(out, audio))
            {
                const auto channels = planar(audio);
                r.outputLufs = ebur128_reference::measure(channels, fs).integratedLufs;
                r.truePeakDbtp = 20.0 * std::log10(std::max(1e-12, reference_true_peak::truePeak(channels)));
                const auto* target = delivery::findSpec(job.standard);
                r.lands = std::abs(r.outputLufs - target->targetLufs) <= 0.1 &&
                          r.truePeakDbtp <= target->maxTruePeakDbtp + 0.1;
            }
            results[j] = r;
            std::lock_guard<std::mutex> lock(printing);
            std::printf("%-10s %-10s in %6.1f LUFS  trim %+6.2f dB  out %7.2f LUFS %6.2f dBTP  passes %d  exit %d  %s\n",
                        r.name.c_str(), r.standard.c_str(), r.inputLufs, r.trimDb, r.outputLufs, r.truePeakDbtp,
                        r.passes, r.exitCode, r.lands ? "lands" : "MISSES");
            std::fflush(stdout);
        }
    };
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();

    const auto landed = std::count_if(results.begin(), results.end(), [](const Result& r) { return r.lands; });
    const auto agrees = std::count_if(results.begin(), results.end(),
                                      [](const Result& r) { return (r.exitCode == 0) == r.lands; });
    std::printf("\n%ld of %zu land within 0.1 LU with the true peak at most 0.1 dB over the maximum "
                "(libebur128, 16x true peak); the tool's exit status agrees on %ld\n",
                static_cast<long>(landed), results.size(), static_cast<long>(agrees));
    return landed == static_cast<long>(results.size()) ? 0 : 3;
}
