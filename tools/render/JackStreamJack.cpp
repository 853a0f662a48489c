/*
 * Runs the plug-in's processor between JACK ports. JACK's thread calls process() once a period to
 * meter, process and meter again in place, while the main thread wakes about every 10 ms to write
 * log lines and ask for meter resets. The two sides share one Client and talk through its atomics,
 * with the callback's frame count as the clock for both log and resets. runJackStream() prepares
 * the processor, buffers, ports and callbacks before jack_activate(), because from then on the
 * callbacks may run at any moment. At the end it deactivates the client before it reads the final
 * figures and releases the processor.
 */
#include "JackStream.h"

#include "ChannelMapping.h"
#include "HalcyraTidemarkProcessor.h"
#include "LiveStream.h"
#include "LoudnessLog.h"
#include "Platform.h"
#include "ProcessorSettings.h"
#include "RenderReport.h"
#include "TruePeakDetector.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// What JACK's threads and the main thread share. The process callback only touches preallocated memory and
// atomics; the main thread reads the meters and writes the log.
struct Client
{
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> inputs, outputs;
    HalcyraTidemarkProcessor* processor = nullptr;
    // Sized for the prepared capacity, which can exceed the server's period; process() uses its
    // first n frames.
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    TruePeakDetector inPeak, outPeak;
    int latency = 0;
    std::atomic<int64_t> frames{0};
    // Linear peaks, not decibels. The two Line values are swapped to zero at each log line; the
    // two All values are never cleared, so they cover the whole run.
    std::atomic<float> inPeakLine{0.0f}, outPeakLine{0.0f}, inPeakAll{0.0f}, outPeakAll{0.0f};
    // resetPending travels from the main thread to the callback, the other two from JACK's threads
    // to the main thread.
    std::atomic<bool> resetPending{false}, serverGone{false}, tooLong{false};

    // The body runs before the members are destroyed, so the callbacks have ended by the time the
    // buffer and detectors go. client is still null when opening it failed.
    ~Client()
    {
        if (client != nullptr)
        {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
};

// Lifts held to value without losing a concurrent change. If the main thread swaps a held 0.5 for
// 0 while 0.7 is being stored, the exchange fails, now becomes 0, and the loop tries again until
// 0.7 is in.
void raise(std::atomic<float>& held, float value)
{
    float now = held.load();
    while (value > now && !held.compare_exchange_weak(now, value))
    {
    }
}

// Runs under JACK's real-time deadline, so it must not lock, allocate or write to a stream. Its
// results reach the main thread through the atomics at the end.
int process(jack_nframes_t n, void* arg)
{
    auto& c = *static_cast<Client*>(arg);
    const int channels = c.buffer.getNumChannels();
    const int count = static_cast<int>(n);
    if (count > c.buffer.getNumSamples())
    {
        // A period longer than the one the processor was prepared for: silence rather than a reallocation here.
        for (auto* port : c.outputs)
            std::fill_n(static_cast<float*>(jack_port_get_buffer(port, n)), n, 0.0f);
        // Such a period is not added to frames, so the log's clock stands still for it; the flag
        // puts a note in the final report.
        c.tooLong = true;
        return 0;
    }
    for (int ch = 0; ch < channels; ++ch)
        std::copy_n(static_cast<const float*>(jack_port_get_buffer(c.inputs[static_cast<size_t>(ch)], n)), count,
                    c.buffer.getWritePointer(ch));
    // Refers to c.buffer's memory rather than copying it: the processor sees exactly count
    // samples, and its in-place result is what the loop below copies to the output ports.
    juce::AudioBuffer<float> block(c.buffer.getArrayOfWritePointers(), channels, count);
    const float in = c.inPeak.estimateMaximum(block.getArrayOfReadPointers(), channels, 0, count);
    // The exchange consumes the request, so one request gives one reset. Doing it here, between
    // blocks and on the processing thread, keeps resetMeters() from running alongside
    // processBlock().
    if (c.resetPending.exchange(false))
        c.processor->resetMeters();
    c.processor->processBlock(block, c.midi);
    const float out = c.outPeak.estimateMaximum(block.getArrayOfReadPointers(), channels, 0, count);
    for (int ch = 0; ch < channels; ++ch)
        std::copy_n(c.buffer.getReadPointer(ch), count,
                    static_cast<float*>(jack_port_get_buffer(c.outputs[static_cast<size_t>(ch)], n)));
    raise(c.inPeakLine, in);
    raise(c.outPeakLine, out);
    raise(c.inPeakAll, in);
    raise(c.outPeakAll, out);
    // Added after the peaks are raised, so a main thread that sees the new count also finds those
    // frames' peaks.
    c.frames += count;
    return 0;
}

// Each port's latency range is the one on the other side plus the processor's.
void latency(jack_latency_callback_mode_t mode, void* arg)
{
    auto& c = *static_cast<Client*>(arg);
    // Capture latency flows downstream from inputs to outputs, playback latency upstream from
    // outputs to inputs. Ports are registered in pairs, so index i is the same channel on both
    // sides.
    const auto& from = mode == JackCaptureLatency ? c.inputs : c.outputs;
    const auto& to = mode == JackCaptureLatency ? c.outputs : c.inputs;
    for (size_t i = 0; i < from.size(); ++i)
    {
        jack_latency_range_t range;
        jack_port_get_latency_range(from[i], mode, &range);
        // With a processor latency of 480, an incoming range of 256 to 512 becomes 736 to 992.
        range.min += static_cast<jack_nframes_t>(c.latency);
        range.max += static_cast<jack_nframes_t>(c.latency);
        jack_port_set_latency_range(to[i], mode, &range);
    }
}

// Only sets a flag: the main loop notices it on its next pass and does the closing work on its own
// thread.
void shutdown(void* arg)
{
    static_cast<Client*>(arg)->serverGone = true;
}

// Full scale 1.0 gives 0 dB and 0.5 about -6.02; zero would give minus infinity, so it gets the
// floor of -240.
double toDb(float linear)
{
    return linear > 0.0f ? 20.0 * std::log10(static_cast<double>(linear)) : -240.0;
}
} // namespace

int runJackStream(const RenderOptions& o, std::ostream& err)
{
    auto fail = [&](int code, const std::string& message)
    {
        err << "tidemark-render: " << message << "\n";
        return code;
    };
    platform::watchStopSignals();
    std::string problem;
    int code = 1;
    auto processor = makeStreamProcessor(o, problem, code);
    if (processor == nullptr)
        return fail(code, problem);

    // Declared after processor so that it is destroyed first: on an early return the client is
    // closed while the processor its callback uses still exists.
    Client c;
    jack_status_t status{};
    c.client = jack_client_open(o.jackName.c_str(), JackNoStartServer, &status);
    if (c.client == nullptr)
        return fail(1, "--jack: cannot reach a JACK server (is jackd or PipeWire's JACK running?)");
    const double fs = jack_get_sample_rate(c.client);
    const int period = static_cast<int>(jack_get_buffer_size(c.client));
    const int channels = o.demoChannels;
    const auto layoutSet = channel_mapping::layoutForChannelCount(channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(layoutSet);
    layout.outputBuses.add(layoutSet);
    if (!processor->setBusesLayout(layout))
        return fail(1, "the plug-in does not accept the " + channel_mapping::layoutName(channels) + " layout");
    // Room for periods up to 4096 frames, should the server's change.
    const int capacity = std::max(period, 4096);
    // Prepared for the capacity, not the period: with a period of 1024 the server may go up to
    // 4096 without a new prepareToPlay().
    processor->setRateAndBufferSizeDetails(fs, capacity);
    processor->setNonRealtime(false);
    processor->prepareToPlay(fs, capacity);
    c.processor = processor.get();
    // Read once the processor is prepared, and kept at zero or above because latency() casts it to
    // an unsigned frame count.
    c.latency = std::max(0, processor->getLatencySamples());
    c.buffer.setSize(channels, capacity);
    c.inPeak.prepare(channels);
    c.outPeak.prepare(channels);
    for (const auto type : layoutSet.getChannelTypes())
    {
        const auto name = juce::AudioChannelSet::getAbbreviatedChannelTypeName(type).toStdString();
        // Registered in the layout's channel order, which makes a port's index the buffer channel
        // that process() copies it to or from.
        c.inputs.push_back(jack_port_register(c.client, ("in_" + name).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        c.outputs.push_back(jack_port_register(c.client, ("out_" + name).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        if (c.inputs.back() == nullptr || c.outputs.back() == nullptr)
            return fail(1, "--jack: the server refused the port " + name);
    }
    // JACK takes callbacks only while the client is inactive, so these stay ahead of
    // jack_activate().
    jack_set_process_callback(c.client, process, &c);
    jack_set_latency_callback(c.client, latency, &c);
    jack_on_shutdown(c.client, shutdown, &c);

    LoudnessLog log;
    if (!o.logFile.empty())
        if (auto bad = log.open(o.logFile, err); !bad.empty())
            return fail(1, bad);
    if (jack_activate(c.client) != 0)
        return fail(1, "--jack: the server would not start the client");
    err << "tidemark-render: JACK client \"" << jack_get_client_name(c.client) << "\", " << channels
        << " channels at " << fs << " Hz, " << period << "-frame periods, latency " << c.latency
        << " samples; SIGINT or SIGTERM stops it\n";

    // The main thread only watches: signals, the log's interval, the server.
    const auto step = std::max<int64_t>(1, std::llround(o.logInterval * fs));
    // Zero means no timed resets; otherwise at least one frame, so that the loop advancing
    // nextReset makes progress.
    const auto resetStep = o.logResetSeconds > 0 ? std::max<int64_t>(1, std::llround(o.logResetSeconds * fs)) : 0;
    int64_t nextLog = step, nextReset = resetStep;
    int measurement = 1;
    const MeterReadings& m = processor->meters;
    auto writeLine = [&](int64_t at)
    {
        // Taking each interval peak with exchange() starts the next interval in the same step, so
        // a peak raised in between is not lost.
        log.write(meterLogLine(m, static_cast<double>(at) / fs, measurement, toDb(c.inPeakLine.exchange(0.0f)),
                               toDb(c.outPeakLine.exchange(0.0f))));
    };
    while (platform::stopRequested() == 0 && !c.serverGone)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t frames = c.frames.load();
        if (log.isOpen())
            while (frames >= nextLog)
            {
                writeLine(nextLog);
                nextLog += step;
            }
        // A hangup and the timed reset share one path. Log lines already due were written above,
        // so they still carry the old measurement number.
        if (platform::takeHangup() || (resetStep > 0 && frames >= nextReset))
        {
            c.resetPending = true;
            ++measurement;
            // Skips reset times already passed: with a step of 480000 and 481000 frames done, the
            // next is 960000. A hangup before the due time leaves the schedule as it was.
            while (resetStep > 0 && nextReset <= frames)
                nextReset += resetStep;
        }
    }
    // Once this returns the callback no longer runs, so the frame count and peaks below are final
    // and the processor can be released.
    jack_deactivate(c.client);
    const int64_t frames = c.frames.load();
    // nextLog - step is the time of the last line written. With a step of 48000 and 100000 frames,
    // lines stand at 48000 and 96000 and this adds one at 100000; a run ending exactly on a line
    // gets no second one.
    if (log.isOpen() && frames > nextLog - step)
        writeLine(frames);
    processor->releaseResources();

    RenderReport report;
    report.sampleRate = fs;
    report.channels = channels;
    report.lengthSamples = frames;
    report.latencySamples = c.latency;
    report.inputPath = report.outputPath = "JACK " + o.jackName;
    report.formatName = report.outputFormatName = "JACK";
    report.layoutName = channel_mapping::layoutName(channels);
    report.channelOrder = "the plug-in's (port names)";
    // JACK's default audio type is 32-bit float, whatever the sound card uses.
    report.inputBits = report.outputBits = 32;
    report.outputFloat = true;
    report.targetLufs = processor->getEngineSettings().targetLufs;
    report.ceilingDbtp = processor->getEngineSettings().ceiling;
    report.settings = processor_settings::describe(*processor);
    // The two -120.0 values fill the momentary and short-term maxima, which this path does not
    // track.
    report.input = {m.inIntegratedLufs.load(), m.inLoudnessRangeLu.load(), -120.0, -120.0, toDb(c.inPeakAll.load())};
    report.output = {m.outIntegratedLufs.load(), m.outLoudnessRangeLu.load(), -120.0, -120.0, toDb(c.outPeakAll.load())};
    err << reportToTable(report);
    const int stop = platform::stopRequested();
    err << "  stream     " << (c.serverGone ? std::string("the JACK server went away")
                                            : "stopped by " + platform::stopSignalName())
        << " after " << juce::String(static_cast<double>(frames) / fs, 1) << " s (" << frames << " samples)\n";
    if (c.tooLong)
        err << "  note       the server's period grew past 4096 frames: those periods were silent\n";
    // A lost server counts as a failure even if a stop signal came too; otherwise the signal's own
    // status is returned.
    return c.serverGone ? 1 : stop;
}
