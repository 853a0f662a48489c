#include "ToolProcess.h"

#include "ChannelMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tool_process
{
namespace
{
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string withLfLineEnds(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}
} // namespace

Tool toolUnderTest()
{
    const auto exe = environment("TIDEMARK_RENDER_EXE");
    return {exe.empty() ? TIDEMARK_RENDER_EXE : exe, environment("TIDEMARK_RENDER_LAUNCHER")};
}

Tool otherTool()
{
    return {environment("TIDEMARK_OTHER_RENDER_EXE"), environment("TIDEMARK_OTHER_RENDER_LAUNCHER")};
}

namespace
{
// The program and its arguments: the launcher first when there is one.
std::vector<std::string> commandLine(const Tool& tool, const std::vector<std::string>& args)
{
    std::vector<std::string> command;
    if (tool.launched())
        command.push_back(tool.launcher);
    command.push_back(tool.exe);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// execvp's argument array over command's strings, which must outlive it.
std::vector<char*> argumentVector(std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (auto& c : command)
        argv.push_back(c.data());
    argv.push_back(nullptr);
    return argv;
}
} // namespace

Run run(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir,
        rlim_t fileSizeLimit)
{
    const auto outFile = workDir.getChildFile(".stdout"), errFile = workDir.getChildFile(".stderr");
    auto command = commandLine(tool, args);
    const auto argv = argumentVector(command);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int o = ::open(outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        if (::chdir(workDir.getFullPathName().toRawUTF8()) != 0)
            ::_exit(126);
        // File names here are UTF-8; Wine decodes a Windows program's arguments with the locale's
        // character set.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        if (fileSizeLimit > 0)
        {
            std::signal(SIGXFSZ, SIG_IGN); // writes then fail with EFBIG instead of killing the tool
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = withLfLineEnds(outFile.loadFileAsString().toStdString());
    r.err = withLfLineEnds(errFile.loadFileAsString().toStdString());
    outFile.deleteFile();
    errFile.deleteFile();
    return r;
}

Run runPiped(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir,
             const std::string& input, long long readLimit, const std::vector<std::string>& environment)
{
    const auto errFile = workDir.getChildFile(".stderr");
    auto command = commandLine(tool, args);
    const auto argv = argumentVector(command);

    int toTool[2], fromTool[2];
    if (::pipe(toTool) != 0 || ::pipe(fromTool) != 0)
        return {};
    // A tool that stops reading must not take this test program down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::signal(SIGPIPE, SIG_DFL);
        const int e = ::open(errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(toTool[0], STDIN_FILENO);
        ::dup2(fromTool[1], STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        for (const int fd : {toTool[0], toTool[1], fromTool[0], fromTool[1], e})
            ::close(fd);
        if (::chdir(workDir.getFullPathName().toRawUTF8()) != 0)
            ::_exit(126);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        for (const auto& variable : environment)
        {
            const auto eq = variable.find('=');
            ::setenv(variable.substr(0, eq).c_str(), variable.substr(eq + 1).c_str(), 1);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toTool[0]);
    ::close(fromTool[1]);
    std::thread feeder(
        [fd = toTool[1], &input]
        {
            size_t done = 0;
            while (done < input.size())
            {
                const auto n = ::write(fd, input.data() + done, input.size() - done);
                if (n <= 0)
                    break; // the tool closed its standard input
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    Run r;
    char buffer[65536];
    for (;;)
    {
        size_t want = sizeof(buffer);
        if (readLimit >= 0)
            want = std::min<size_t>(want, static_cast<size_t>(readLimit) - r.out.size());
        if (want == 0)
            break;
        const auto n = ::read(fromTool[0], buffer, want);
        if (n <= 0)
            break;
        r.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fromTool[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    feeder.join();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = withLfLineEnds(errFile.loadFileAsString().toStdString());
    errFile.deleteFile();
    return r;
}

void writeFile(const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
               double fs, int bits, uint32_t waveMask)
{
    file.deleteFile();
    const int channels = audio.getNumChannels();
    juce::AudioFormatWriter* w = nullptr;
    if (dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr)
    {
        juce::AudioChannelSet layout = juce::AudioChannelSet::discreteChannels(channels);
        if (waveMask != 0)
        {
            layout = {};
            for (const int bit : channel_mapping::speakersOfMask(waveMask))
                layout.addChannel(static_cast<juce::AudioChannelSet::ChannelType>(bit + 1));
        }
        w = format.createWriterFor(new juce::FileOutputStream(file), fs, layout, bits, {}, 0);
    }
    else
    {
        w = format.createWriterFor(new juce::FileOutputStream(file), fs, static_cast<unsigned>(channels),
                                   bits, {}, 0);
    }
    std::unique_ptr<juce::AudioFormatWriter> writer(w);
    ASSERT_NE(writer, nullptr);
    if (writer->isFloatingPoint())
    {
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        return;
    }
    std::vector<std::vector<int>> ints(static_cast<size_t>(channels));
    std::vector<const int*> ptrs;
    const double scale = std::ldexp(1.0, bits - 1);
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto q = static_cast<int64_t>(
                std::llrint(std::clamp(audio.getSample(c, i) * scale, -scale, scale - 1)));
            ints[static_cast<size_t>(c)].push_back(static_cast<int>(static_cast<uint32_t>(q) << (32 - bits)));
        }
        ptrs.push_back(ints[static_cast<size_t>(c)].data());
    }
    ptrs.push_back(nullptr);
    writer->write(ptrs.data(), audio.getNumSamples());
}

Loaded load(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Loaded l;
    std::unique_ptr<juce::AudioFormatReader> r(formats.createReaderFor(file));
    for (int i = 0; r == nullptr && i < formats.getNumKnownFormats(); ++i)
        if (auto stream = file.createInputStream())
            r.reset(formats.getKnownFormat(i)->createReaderFor(stream.release(), true));
    if (r == nullptr)
        return l;
    l.audio.setSize(static_cast<int>(r->numChannels), static_cast<int>(r->lengthInSamples));
    r->read(l.audio.getArrayOfWritePointers(), l.audio.getNumChannels(), 0, l.audio.getNumSamples());
    l.format = r->getFormatName();
    l.bits = static_cast<int>(r->bitsPerSample);
    l.isFloat = r->usesFloatingPointData;
    l.fs = r->sampleRate;
    l.mask = static_cast<uint32_t>(r->metadataValues["ChannelMask"].getLargeIntValue());
    return l;
}
} // namespace tool_process
