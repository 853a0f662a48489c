#include "ToolProcess.h"

#include "ChannelMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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

// The launcher's own lines go to a file of their own (tools/wine-run reads TIDEMARK_LAUNCHER_LOG).
juce::File launcherLog(const juce::File& workDir)
{
    return workDir.getChildFile(".launcher");
}

// In the child, before exec: the environment every run gets.
void prepareChild(const Tool& tool, const juce::File& workDir)
{
    // File names here are UTF-8; Wine decodes a Windows program's arguments with the locale's
    // character set.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    if (tool.launched())
        ::setenv("TIDEMARK_LAUNCHER_LOG", launcherLog(workDir).getFullPathName().toRawUTF8(), 1);
}

// NAME=VALUE variables, in the child before exec.
void setEnvironment(const std::vector<std::string>& environment)
{
    for (const auto& variable : environment)
    {
        const auto eq = variable.find('=');
        ::setenv(variable.substr(0, eq).c_str(), variable.substr(eq + 1).c_str(), 1);
    }
}

int exitCodeOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// After the run: the launcher's lines, and the description of a run that did not exit with 0.
void finish(Run& r, const std::vector<std::string>& command, const juce::File& workDir,
            std::chrono::steady_clock::time_point started)
{
    const auto log = launcherLog(workDir);
    r.launcherErr = withLfLineEnds(log.loadFileAsString().toStdString());
    log.deleteFile();
    if (r.exitCode == 0 && r.launcherErr.empty())
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::string commandText;
    for (const auto& c : command)
        commandText += (commandText.empty() ? "" : " ") + juce::File(c).getFileName().toStdString();
    std::printf("[ tool run ] exit %d after %lld ms: %s\n  program: %s\n  launcher: %s\n", r.exitCode,
                static_cast<long long>(ms.count()), commandText.c_str(),
                r.err.empty() ? "(nothing on standard error)" : firstLine(r.err).c_str(),
                r.launcherErr.empty() ? "(nothing)" : r.launcherErr.c_str());
    std::fflush(stdout);
    if (r.exitCode != 0 && juce::String(r.err).trim().isEmpty() && juce::String(r.launcherErr).trim().isEmpty())
        ADD_FAILURE() << "exit " << r.exitCode << " with no message from the program or its launcher ("
                      << commandText << ")";
}

// Waits for the tool, then reads what it wrote to standard output and standard error.
Run collect(pid_t pid, const juce::File& outFile, const juce::File& errFile, const std::vector<std::string>& command,
            const juce::File& workDir, std::chrono::steady_clock::time_point started)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    Run r;
    r.exitCode = exitCodeOf(status);
    r.out = withLfLineEnds(outFile.loadFileAsString().toStdString());
    r.err = withLfLineEnds(errFile.loadFileAsString().toStdString());
    outFile.deleteFile();
    errFile.deleteFile();
    finish(r, command, workDir, started);
    return r;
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

// In the child: standard input, output and error from in, out and err (-1 leaves one as it is), every
// descriptor in toClose closed, the work folder and the environment set, then the tool.
[[noreturn]] void execTool(const Tool& tool, const std::vector<char*>& argv, const juce::File& workDir,
                           const std::vector<std::string>& environment, int in, int out, int err,
                           std::initializer_list<int> toClose)
{
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    if (out >= 0)
        ::dup2(out, STDOUT_FILENO);
    if (err >= 0)
        ::dup2(err, STDERR_FILENO);
    for (const int fd : toClose)
        ::close(fd);
    if (::chdir(workDir.getFullPathName().toRawUTF8()) != 0)
        ::_exit(126);
    prepareChild(tool, workDir);
    setEnvironment(environment);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

int openForOutput(const juce::File& file)
{
    return ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}
} // namespace

Run run(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir,
        rlim_t fileSizeLimit)
{
    const auto outFile = workDir.getChildFile(".stdout"), errFile = workDir.getChildFile(".stderr");
    auto command = commandLine(tool, args);
    const auto argv = argumentVector(command);

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (fileSizeLimit > 0)
        {
            std::signal(SIGXFSZ, SIG_IGN); // writes then fail with EFBIG instead of killing the tool
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int o = openForOutput(outFile), e = openForOutput(errFile);
        execTool(tool, argv, workDir, {}, -1, o, e, {o, e});
    }
    return collect(pid, outFile, errFile, command, workDir, started);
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
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::signal(SIGPIPE, SIG_DFL);
        const int e = openForOutput(errFile);
        execTool(tool, argv, workDir, environment, toTool[0], fromTool[1], e,
                 {toTool[0], toTool[1], fromTool[0], fromTool[1], e});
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    feeder.join();
    r.exitCode = exitCodeOf(status);
    r.err = withLfLineEnds(errFile.loadFileAsString().toStdString());
    errFile.deleteFile();
    finish(r, command, workDir, started);
    return r;
}

Run runStopped(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir, int signal,
               std::chrono::milliseconds after, const std::vector<std::string>& environment)
{
    const auto outFile = workDir.getChildFile(".stdout"), errFile = workDir.getChildFile(".stderr");
    auto command = commandLine(tool, args);
    const auto argv = argumentVector(command);
    int toTool[2];
    if (::pipe(toTool) != 0)
        return {};
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int o = openForOutput(outFile), e = openForOutput(errFile);
        execTool(tool, argv, workDir, environment, toTool[0], o, e, {toTool[0], toTool[1], o, e});
    }
    ::close(toTool[0]);
    // Sent once the process catches the signal (its handler is installed: /proc's SigCgt mask), and the
    // delay after that, so that a slow start on a loaded machine is not mistaken for a silent exit.
    const auto catches = [&]
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
        return false;
    };
    for (int i = 0; i < 3000 && !catches(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(after);
    ::kill(pid, signal);
    auto r = collect(pid, outFile, errFile, command, workDir, started);
    ::close(toTool[1]);
    return r;
}

juce::File freshFolder(const juce::String& stem)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile(stem + "-" + juce::Uuid().toDashedString());
    EXPECT_TRUE(folder.createDirectory()) << folder.getFullPathName();
    return folder;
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
