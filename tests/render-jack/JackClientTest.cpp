// tidemark-render --live --jack against a real JACK server: jackd with its dummy driver (no sound card, in
// real time), a metronome client as the source, jack_connect wiring it in, jack_rec recording the output.
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace
{
class RenderJack : public ToolFixture
{
protected:
    std::string text(const char* name) { return dir.getChildFile(name).loadFileAsString().toStdString(); }
};

// The client registers a port pair per channel with its latency on them, levels a loud generated signal
// down toward the target for a few seconds, logs each second, and ends cleanly on SIGTERM.
TEST_F(RenderJack, ClientProcessesAGeneratedSignalUntilStopped)
{
    ASSERT_EQ(std::system("command -v jackd jack_connect jack_metro jack_rec jack_lsp > /dev/null"), 0)
        << "JACK's programs are missing: scripts/setup installs jackd2";
    const std::string server = "tidemark-test-" + std::to_string(::getpid());
    std::string script =
        "export JACK_DEFAULT_SERVER=" + server + "; "
        "wait_for() { n=0; until jack_lsp 2>/dev/null | grep -qx \"$1\"; do n=$((n+1)); [ $n -gt 100 ] && return 1; sleep 0.05; done; }; "
        "jackd --no-realtime -n " + server + " -d dummy -r 48000 -p 512 > jackd.txt 2>&1 & jackd=$!; "
        // The metronome goes first, and by SIGKILL: a JACK client whose server stops while it closes can
        // wait for that server for ever.
        "trap 'kill -KILL $metro 2>/dev/null; wait $metro 2>/dev/null; kill $jackd 2>/dev/null; wait' EXIT; "
        "wait_for system:playback_1 || exit 10; "
        "TOOL --live --jack levelled --channels 2 --log jack.jsonl 2> report.txt & tool=$!; "
        "wait_for levelled:out_R || exit 11; "
        "jack_metro -n metro -b 300 -f 440 -A 0.5 -D 150 > /dev/null 2>&1 & metro=$!; "
        "wait_for metro:300_bpm || exit 12; "
        "jack_lsp -l levelled:out_L > latency.txt; "
        "jack_connect metro:300_bpm levelled:in_L && jack_connect metro:300_bpm levelled:in_R || exit 13; "
        "jack_rec -f rec.wav -d 3 -b 16 levelled:out_L levelled:out_R > /dev/null 2>&1 || exit 14; "
        "kill -TERM $tool; wait $tool; echo $? > status.txt";
    const std::string exe = "'" + tool_process::toolUnderTest().exe + "'";
    script.replace(script.find("TOOL"), 4, exe);
    // Bounded, so that a JACK program that hangs fails the test instead of holding the suite.
    const auto run = tool_process::run({"timeout", {}}, {"-k", "5", "120", "/bin/sh", "-c", script}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err << text("jackd.txt") << text("report.txt");

    EXPECT_EQ(text("status.txt"), "143\n") << text("report.txt");
    const auto report = text("report.txt");
    EXPECT_NE(report.find("JACK client \"levelled\", 2 channels at 48000 Hz"), std::string::npos) << report;
    EXPECT_NE(report.find("stopped by SIGTERM"), std::string::npos) << report;
    EXPECT_NE(text("latency.txt").find("port capture latency = [ 237 237 ]"), std::string::npos) << text("latency.txt");

    // The recording carries the levelled metronome: in its last second present, and cut well below the
    // input's peak of -6 dBFS (the leveler takes a loud input down toward -23 LUFS).
    const auto recorded = tool_process::load(dir.getChildFile("rec.wav"));
    ASSERT_EQ(recorded.audio.getNumChannels(), 2);
    const int n = recorded.audio.getNumSamples();
    ASSERT_GE(n, 3 * 48000);
    const float peak = recorded.audio.getMagnitude(n - 48000, 48000);
    EXPECT_GT(peak, 0.02f);
    EXPECT_LT(peak, 0.25f);

    juce::StringArray lines;
    lines.addLines(dir.getChildFile("jack.jsonl").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GE(lines.size(), 4);
    for (int k = 0; k + 1 < lines.size(); ++k)
        EXPECT_NEAR(static_cast<double>(juce::JSON::parse(lines[k])["programme_s"]), k + 1.0, 1e-9);
    const auto last = juce::JSON::parse(lines[lines.size() - 2]);
    EXPECT_NEAR(static_cast<double>(last["in"]["true_peak_dbtp"]), -6.0, 0.5);
    EXPECT_LT(static_cast<double>(last["out"]["true_peak_dbtp"]), -10.0);
    EXPECT_LT(static_cast<double>(last["leveler_db"]), -3.0);
}
} // namespace
