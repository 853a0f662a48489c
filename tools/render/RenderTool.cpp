#include "RenderTool.h"

#include "AudioFileIo.h"
#include "BatchRender.h"
#include "ChannelMapping.h"
#include "DemoProgramme.h"
#include "HalcyraTidemarkProcessor.h"
#include "HtmlReport.h"
#include "JackStream.h"
#include "LiveStream.h"
#include "LoudnessPlot.h"
#include "NormalizeSearch.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "RenderStages.h"
#include "RenderVerdict.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

namespace
{
using audio_file_io::PendingFile;
using audio_file_io::quoted;
using namespace render_stages;

std::string writeDemo(const RenderOptions& o, juce::AudioFormatManager& formats)
{
    const auto target = resolve(o.demoFile);
    if (!target.hasFileExtension("wav"))
        return "--generate-demo writes a .wav file";
    if (auto problem = checkWritable(target, "the demo"); !problem.empty())
        return problem;
    const auto programme = demo_programme::make(o.demoSampleRate, o.demoChannels, o.demoSeconds);
    PendingFile pending(target);
    std::string error;
    auto* wav = formats.findFormatForFileExtension("wav");
    const uint32_t mask = o.demoChannels > 2 ? channel_mapping::defaultWaveMask(o.demoChannels) : 0;
    auto sink =
        audio_file_io::AudioSink::open(*wav, pending, o.demoSampleRate, o.demoChannels, mask, 24, error);
    if (sink == nullptr)
        return error;
    sink->write(programme, 0, programme.getNumSamples());
    if (auto failure = sink->close(); !failure.empty())
        return "cannot write " + quoted(target) + ": " + failure;
    pending.commit(error);
    return error;
}

// The side outputs (JSON, plot, state) staged beside their targets, OUT committed (or copied to standard
// output), then everything renamed into place, and the readable report printed.
Failure writeAndReport(const RenderOptions& o, const RenderInput& input, const RenderOutput& output,
                       HalcyraTidemarkProcessor& processor, PendingFile* pendingOut, RenderReport& report,
                       std::ostream& out, std::ostream& err)
{
    report.renderedAtUtc = html_report::nowUtc();
    report.toolVersion = JucePlugin_VersionString;
    if (!o.reportFile.empty())
    {
        // The files as they are handed over: the input as read, OUT as it will be renamed into place.
        auto facts = [](const juce::File& f) { return RenderReport::FileFacts{f.getSize(), juce::SHA256(f).toHexString().toStdString()}; };
        report.inputFile = facts(input.file);
        if (pendingOut != nullptr)
            report.outputFile = facts(pendingOut->temporary());
    }
    const auto json = o.jsonFile.empty() ? std::string() : reportToJson(report);
    std::vector<std::unique_ptr<PendingFile>> pending;
    auto stage = [&](const std::string& path, const void* data, size_t size) -> std::string
    {
        auto p = std::make_unique<PendingFile>(resolve(path));
        auto failure = std::make_shared<std::string>();
        {
            audio_file_io::CheckedFileStream stream(p->temporary(), failure);
            stream.write(data, size);
        }
        if (!failure->empty())
            return "cannot write " + quoted(p->target()) + ": " + *failure;
        pending.push_back(std::move(p));
        return {};
    };
    if (!o.jsonFile.empty() && !output.jsonToStdout)
        if (auto problem = stage(o.jsonFile, json.data(), json.size()); !problem.empty())
            return {exitFailed, problem};
    if (!o.plotFile.empty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(loudness_plot::draw(report), png);
        if (auto problem = stage(o.plotFile, png.getData(), png.getDataSize()); !problem.empty())
            return {exitFailed, problem};
    }
    if (!o.reportFile.empty())
    {
        const auto html = html_report::forRender(report);
        if (auto problem = stage(o.reportFile, html.data(), html.size()); !problem.empty())
            return {exitFailed, problem};
    }
    if (!o.saveStateFile.empty())
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        if (auto problem = stage(o.saveStateFile, state.getData(), state.getSize()); !problem.empty())
            return {exitFailed, problem};
    }
    std::string error;
    if (pendingOut != nullptr && !pendingOut->commit(error))
        return {exitFailed, error};
    if (pendingOut != nullptr && o.outputIsStdout())
        if (auto problem = standard_streams::copyToStream(output.file, out); !problem.empty())
            return {exitFailed, problem};
    for (auto& p : pending)
        if (!p->commit(error))
            return {exitFailed, error};

    if (o.outputIsStdout())
    {
        err << reportToTable(report); // standard output carries the audio
    }
    else if (output.jsonToStdout)
    {
        out << json;
        err << reportToTable(report);
    }
    else
    {
        out << reportToTable(report);
    }
    return {};
}

// One more render with the advised settings, as the user would run it (with --normalize: a second pass aimed
// by the first one's miss): whether it lands, and where.
Failure tryAdvice(const RenderOptions& o, const PassSettings& settings, const ProgrammePass& pass,
                  const NormalizeSearch& search, const delivery::Limits& limits, const render_verdict::Advice& advice,
                  bool& lands, RenderReport& trial)
{
    ProgrammePass trialPass = pass;
    if (advice.trimDb)
        trialPass.setTrim(*advice.trimDb);
    std::optional<double> aim;
    for (int passNumber = 1; passNumber <= (o.normalize ? 2 : 1); ++passNumber)
    {
        std::unique_ptr<HalcyraTidemarkProcessor> processor;
        if (auto failure = settings.makeProcessor(aim, {}, processor, advice.settings); failure.failed())
            return failure;
        const double aimed = processor->getEngineSettings().targetLufs;
        trial = {};
        if (auto failure = trialPass.run(*processor, nullptr, "checking advice", trial); failure.failed())
            return failure;
        if (o.normalize)
        {
            lands = search.lands(trial);
            if (lands || !(trial.output.integratedLufs > -119.999))
                return {};
            const double target = limits.targetLufs.value_or(aimed);
            aim = std::clamp(aimed + (target - trial.output.integratedLufs), -36.0, -6.0);
        }
        else
        {
            lands = delivery::judge(limits, {trial.qcOutput.integratedLufs, trial.qcOutput.loudnessRangeLu,
                                             trial.output.truePeakDbtp, trial.qcOutput.maxShortTermLufs})
                        .pass();
        }
    }
    return {};
}

// The reasons in the report, each with its advice when a render with that advice was seen to land.
Failure explain(const RenderOptions& o, const PassSettings& settings, const ProgrammePass& pass,
                const NormalizeSearch& search, const delivery::Limits& limits,
                const std::vector<render_verdict::Reason>& reasons, RenderReport& report)
{
    report.reasons.clear();
    for (const auto& reason : reasons)
    {
        std::string text = reason.text;
        for (const auto& advice : o.measure ? std::vector<render_verdict::Advice>() : reason.advice)
        {
            bool lands = false;
            RenderReport trial;
            if (auto failure = tryAdvice(o, settings, pass, search, limits, advice, lands, trial); failure.failed())
                return failure;
            if (lands)
            {
                char checked[160];
                std::snprintf(checked, sizeof(checked), " (checked: a render with it lands at %.1f LUFS, %.1f dBTP)",
                              trial.qcOutput.integratedLufs, trial.output.truePeakDbtp);
                text += ": " + advice.text + checked;
                break;
            }
        }
        report.reasons.push_back(text);
    }
    return {};
}

Failure render(const RenderOptions& o, juce::AudioFormatManager& formats, std::istream& in, std::ostream& out,
               std::ostream& err, bool progressOnTerminal, bool& checkFailed, RenderReport* reportOut = nullptr)
{
    RenderInput input;
    if (auto failure = openInput(o, formats, in, input); failure.failed())
        return failure;
    for (const auto& warning : input.opened.warnings)
        err << "tidemark-render: warning: " << input.name << ": " << warning << "\n";
    RenderOutput output;
    if (auto failure = chooseOutput(o, formats, input, output); failure.failed())
        return failure;

    PassSettings settings(o);
    if (auto failure = settings.load(); failure.failed())
        return failure;
    std::unique_ptr<HalcyraTidemarkProcessor> processor;
    if (auto failure = settings.makeProcessor({}, {}, processor); failure.failed())
        return failure;
    const double requestedTarget = processor->getEngineSettings().targetLufs;
    if (o.normalize && !processor->getEngineSettings().levelerOn)
        return {exitUsage, "--normalize needs the leveler on: with it off there is nothing to re-aim"};
    ProgrammePass pass(o, input, output, *processor, progressOnTerminal);
    if (auto failure = pass.check(); failure.failed())
        return failure;

    RenderReport report;
    if (o.choosesTrim())
    {
        // A plug-in of its own gives the channels' loudness weights; the passes start afresh anyway.
        std::unique_ptr<HalcyraTidemarkProcessor> measuring;
        if (auto failure = settings.makeProcessor({}, {}, measuring); failure.failed())
            return failure;
        QcFigures figures;
        if (auto failure = pass.measureInput(*measuring, figures); failure.failed())
            return failure;
        pass.setTrim(chooseTrim(figures.integratedLufs, requestedTarget));
    }
    else
    {
        pass.setTrim(o.trimDb.value_or(0.0));
    }
    std::unique_ptr<PendingFile> pendingOut;
    if (output.writesAudio)
        pendingOut = std::make_unique<PendingFile>(output.file);
    if (auto failure = pass.run(*processor, pendingOut.get(), o.measure ? "measuring" : "rendering", report);
        failure.failed())
        return failure;

    const auto limits = render_verdict::limitsFor(o, requestedTarget);
    NormalizeSearch search(settings, pass, limits, requestedTarget, processor->getEngineSettings().profile);
    if (o.normalize)
        if (auto failure = search.run(output.file, processor, pendingOut, report); failure.failed())
            return failure;

    describeRender(o, input, output, *processor, requestedTarget, report);
    report.trimAuto = o.choosesTrim();
    checkFailed = render_verdict::judge(o, limits, requestedTarget, report);
    if (checkFailed || (o.normalize && !report.normalize.landed))
    {
        const auto engineSettings = processor->getEngineSettings();
        const auto reasons = render_verdict::reasonsFor(o, report, limits, limits.targetLufs.value_or(requestedTarget),
                                                        engineSettings.targetLufs, engineSettings, search.findings());
        if (auto failure = explain(o, settings, pass, search, limits, reasons, report); failure.failed())
            return failure;
    }
    if (auto failure = writeAndReport(o, input, output, *processor, pendingOut.get(), report, out, err); failure.failed())
        return failure;
    if (reportOut != nullptr)
        *reportOut = std::move(report);
    return {};
}
} // namespace

int runRenderTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                  bool progressOnTerminal)
{
    auto fail = [&](int code, const std::string& message)
    {
        err << "tidemark-render: " << message << "\n";
        return code;
    };

    // One file of a batch, in a child process of the batch (BatchRender.h). Each file renders with formats
    // and streams of its own; its report comes back whole.
    const batch_render::FileRenderer renderFile = [](const RenderOptions& fileOptions, RenderReport& report)
    {
        juce::AudioFormatManager workerFormats;
        workerFormats.registerBasicFormats();
        std::ostringstream discardedOut, discardedErr;
        bool fileCheckFailed = false;
        std::istringstream noInput;
        const auto result = render(fileOptions, workerFormats, noInput, discardedOut, discardedErr, false,
                                   fileCheckFailed, &report);
        if (result.code != 0)
            return batch_render::FileOutcome{result.code, result.message};
        // A failed check's first reason goes in the summary's error column.
        return batch_render::FileOutcome{fileCheckFailed ? exitCheckFailed : 0,
                                         fileCheckFailed && !report.reasons.empty() ? report.reasons.front()
                                                                                    : std::string()};
    };
    if (!args.empty() && args[0] == batch_render::childMarker)
        return batch_render::runChildFile(args, renderFile, out);

    const auto parsed = parseArguments(args);
    if (!parsed.ok())
        return fail(exitUsage, parsed.error);
    const auto& o = parsed.options;
    if (o.help)
    {
        out << usageText();
        return 0;
    }
    if (o.version)
    {
        out << "tidemark-render " << JucePlugin_VersionString << "\n";
        return 0;
    }
    if (o.live)
        return o.jackName.empty() ? runLiveStream(o, err) : runJackStream(o, err);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (!o.demoFile.empty())
    {
        if (auto problem = writeDemo(o, formats); !problem.empty())
            return fail(exitFailed, problem);
        return 0;
    }

    if (o.batch)
        return batch_render::run(o, batch_render::inChildProcesses(args, o.timeLimitSeconds), out, err,
                                 progressOnTerminal);

    bool checkFailed = false;
    RenderReport report;
    const auto result = render(o, formats, in, out, err, progressOnTerminal, checkFailed, &report);
    if (result.code != 0)
        return fail(result.code, result.message);
    if (!checkFailed)
        return 0;
    // The report says it in full (unless --quiet); standard error says it in one line.
    std::string failed;
    for (const auto& c : report.verdict.criteria)
        if (!c.pass)
            failed += (failed.empty() ? "" : ", ") + c.name;
    return fail(exitCheckFailed, std::string(o.measure ? "the input" : "the output") + " failed its delivery check (" +
                                     failed + ")");
}
