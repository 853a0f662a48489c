// A batch survives whatever one file does to the process rendering it.
#include "DemoProgramme.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using tool_process::load;
using tool_process::writeFile;

// Kills, with signal, every process whose command line holds both needles until stopped; counts them.
class ProcessKiller
{
public:
    ProcessKiller(std::string a, std::string b, int signal)
        : thread([this, a = std::move(a), b = std::move(b), signal]
                 {
                     while (!stop)
                     {
                         for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
                         {
                             const auto pid = entry.getFileName().getIntValue();
                             if (pid <= 0)
                                 continue;
                             // /proc reports its files' sizes as 0, and a process may end while it is read.
                             std::string text;
                             const int fd = ::open(entry.getChildFile("cmdline").getFullPathName().toRawUTF8(), O_RDONLY);
                             if (fd < 0)
                                 continue;
                             char buffer[4096];
                             for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
                                 text.append(buffer, static_cast<size_t>(n));
                             ::close(fd);
                             if (text.find(a) != std::string::npos && text.find(b) != std::string::npos &&
                                 ::kill(pid, signal) == 0)
                                 ++killed;
                         }
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     }
                 })
    {
    }
    ~ProcessKiller()
    {
        stop = true;
        thread.join();
    }
    std::atomic<int> killed{0};

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

std::map<juce::String, juce::var> rowsByInput(const juce::File& summary)
{
    std::map<juce::String, juce::var> rows;
    const auto json = juce::JSON::parse(summary);
    if (const auto* list = json.getArray())
        for (const auto& row : *list)
            rows[row["input"].toString()] = row;
    return rows;
}

class RenderBatchIsolation : public ToolFixture
{
};
} // namespace

// A library holds good files and two that never come back: a named pipe nobody writes to (opening it blocks
// for ever, as a dead network share does), one of them killed by a segmentation fault while it waits, as a
// reader's fault would. The batch renders the good files, gives each bad one a row with its reason, leaves
// nothing behind and exits 1, and a resume does the same without stopping at them.
TEST_F(RenderBatchIsolation, ACrashingAndAHangingFileCostOneRowEach)
{
    const auto in = dir.getChildFile("library"), out = dir.getChildFile("delivered");
    ASSERT_TRUE(in.createDirectory());
    const auto programme = demo_programme::make(48000.0, 2, 1.0, 4);
    const char* good[] = {"a.wav", "b.flac", "c.aiff", "d.wav", "e.wav"};
    for (const char* name : good)
    {
        const auto f = in.getChildFile(name);
        writeFile(f, *formats.findFormatForFileExtension(f.getFileExtension()), programme, 48000.0, 24);
    }
    ASSERT_EQ(::mkfifo(in.getChildFile("crash.wav").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ(::mkfifo(in.getChildFile("hang.wav").getFullPathName().toRawUTF8(), 0644), 0);
    const std::vector<std::string> args = {"--batch", "library", "delivered", "--jobs", "2", "--time-limit", "2",
                                           "--summary", "summary.json"};

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        SCOPED_TRACE(attempt == 1 ? "first run" : "resumed");
        tool_process::Run run;
        int killed = 0;
        {
            ProcessKiller killer("--batch-file", "crash.wav", SIGSEGV);
            run = tool_process::run(tool_process::toolUnderTest(), args, dir);
            killed = killer.killed;
        }
        EXPECT_GE(killed, 1);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        auto rows = rowsByInput(dir.getChildFile("summary.json"));
        ASSERT_EQ(rows.size(), 7u) << run.out;
        for (const char* name : good)
        {
            EXPECT_EQ(rows[name]["status"].toString(), attempt == 1 ? "rendered" : "skipped") << name;
            EXPECT_EQ(load(out.getChildFile(name)).audio.getNumSamples(), programme.getNumSamples()) << name;
        }
        EXPECT_EQ(rows["crash.wav"]["status"].toString(), "error");
        EXPECT_TRUE(rows["crash.wav"]["error"].toString().startsWith("the render crashed: SIGSEGV"))
            << rows["crash.wav"]["error"].toString();
        EXPECT_EQ(rows["hang.wav"]["status"].toString(), "error");
        EXPECT_TRUE(rows["hang.wav"]["error"].toString().startsWith("stopped at its time limit of 2 s"))
            << rows["hang.wav"]["error"].toString();
        EXPECT_NE(run.out.find(attempt == 1 ? "7 files: 5 rendered" : "7 files: 0 rendered"), std::string::npos)
            << run.out;
        EXPECT_FALSE(out.getChildFile("crash.wav").exists());
        EXPECT_FALSE(out.getChildFile("hang.wav").exists());
        for (const auto& f : out.findChildFiles(juce::File::findFiles, true, "*"))
            EXPECT_FALSE(f.getFileName().startsWithChar('.')) << f.getFullPathName();
    }
}
