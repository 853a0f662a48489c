// The QC report (--report FILE.html) as the delivery engineer hands it over: opened in a real browser
// (headless Chromium), printed to PDF, and read back with pdftotext.
#include "DemoProgramme.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <unistd.h>

namespace
{
using tool_process::writeFile;

constexpr double fs = 48000.0;

tool_process::Run runTool(const std::vector<std::string>& args, const juce::File& workDir)
{
    return tool_process::run(tool_process::toolUnderTest(), args, workDir);
}

tool_process::Run runProgram(const std::string& program, const std::vector<std::string>& args, const juce::File& workDir)
{
    return tool_process::run(tool_process::Tool{program, {}}, args, workDir);
}

std::string onPath(const char* name)
{
    for (const auto& folder : juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", ""))
        if (const auto f = juce::File(folder).getChildFile(name); f.existsAsFile())
            return f.getFullPathName().toStdString();
    return {};
}

class RenderQcReport : public ToolFixture
{
protected:
    // Prints page to PDF in headless Chromium (a profile of its own, nothing fetched from outside) and
    // returns pdftotext's text of it; pages gets the page count and pageSize pdfinfo's page size.
    std::string printed(const juce::File& page, int& pages, std::string& pageSize)
    {
        const auto chromium = onPath("chromium");
        EXPECT_FALSE(chromium.empty()) << "Debian's chromium is needed (scripts/setup installs it)";
        EXPECT_FALSE(onPath("pdftotext").empty()) << "poppler-utils is needed (scripts/setup installs it)";
        if (chromium.empty())
            return {};
        const auto profile = dir.getChildFile("chromium-profile-" + page.getFileNameWithoutExtension());
        const auto pdf = page.withFileExtension("pdf");
        std::vector<std::string> args{"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + profile.getFullPathName().toStdString()};
        if (geteuid() == 0)
            args.push_back("--no-sandbox"); // Chromium's sandbox refuses to run as root
        args.push_back("--no-pdf-header-footer");
        args.push_back("--print-to-pdf=" + pdf.getFullPathName().toStdString());
        args.push_back(juce::URL(page).toString(false).toStdString());
        const auto run = runProgram(chromium, args, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(pdf.existsAsFile()) << run.err;
        const auto info = runProgram(onPath("pdfinfo"), {pdf.getFullPathName().toStdString()}, dir);
        std::smatch m;
        pages = std::regex_search(info.out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : 0;
        pageSize = std::regex_search(info.out, m, std::regex("Page size:\\s+([^\\n]+)")) ? m[1].str() : "";
        // In reading order, with line breaks and runs of spaces as one space: a wrapped cell reads as one.
        const auto text = runProgram(onPath("pdftotext"), {pdf.getFullPathName().toStdString(), "-"}, dir).out;
        return std::regex_replace(text, std::regex("\\s+"), " ");
    }

    std::string sha256Of(const juce::File& f)
    {
        const auto run = runProgram(onPath("sha256sum"), {f.getFullPathName().toStdString()}, dir);
        return run.out.substr(0, 64);
    }
};

// Nothing in the page comes from outside: every src is a data: URL, no stylesheet or script is linked.
void expectSelfContained(const std::string& html)
{
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("@import"), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
    for (size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1))
        EXPECT_EQ(html.compare(at + 5, 22, "data:image/png;base64,"), 0) << html.substr(at, 60);
}
} // namespace

// A delivery that passed and one that failed, each on one or two A4 pages, with the files (names, sizes,
// formats, SHA-256 as sha256sum computes it), the trim and settings, every criterion, the passes, the
// reasons, the embedded plot, the version and the time.
TEST_F(RenderQcReport, PrintsOnOneOrTwoA4PagesWithEverythingToHandOver)
{
    auto quiet = demo_programme::make(fs, 2, 8.0, 41, {{4, true, -22, -22}, {4, false, -20, -20}});
    quiet.applyGain(static_cast<float>(std::pow(10.0, -18.0 / 20.0)));
    writeFile(dir.getChildFile("take <1> & \"raw\".wav"), format("wav"), quiet, fs, 24);
    juce::AudioBuffer<float> silence(2, static_cast<int>(3 * fs));
    silence.clear();
    writeFile(dir.getChildFile("silence.wav"), format("wav"), silence, fs, 24);

    const struct
    {
        const char* in;
        const char* out;
        int exitCode;
        std::vector<std::string> expected;
    } cases[] = {
        {"take <1> & \"raw\".wav", "delivered.wav", 0,
         {"Halcyra Tidemark QC report", "ebu-r128", "PASS", "take <1> & \"raw\".wav", "delivered.wav", "FILES",
          "VERDICT", "integrated loudness", "true peak", "normalize landing", "-23.0 ±0.5 LU", "input trim",
          "automatic: the input's", "NORMALIZE PASSES", "kept: landed within 0.1 LU", "WAV, stereo, 24-bit",
          "tidemark-render 0.1.0", "Short-term loudness (3 s)"}},
        {"silence.wav", "silent-out.wav", 3,
         {"FAIL", "WHY", "the programme is silent: nothing reaches the -70 LUFS gate", "nothing above the -70 LUFS gate"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        const auto run = runTool({c.in, c.out, "--spec", "ebu-r128", "--normalize", "--quiet", "--report", "qc.html"}, dir);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
        const auto page = dir.getChildFile("qc.html");
        const auto html = page.loadFileAsString().toStdString();
        expectSelfContained(html);
        if (c.exitCode == 0)
        {
            EXPECT_NE(html.find("take &lt;1&gt; &amp; &quot;raw&quot;.wav"), std::string::npos) << "names are escaped";
        }

        int pages = 0;
        std::string pageSize;
        const auto text = printed(page, pages, pageSize);
        EXPECT_GE(pages, 1);
        EXPECT_LE(pages, 2);
        EXPECT_NE(pageSize.find("(A4)"), std::string::npos) << pageSize;
        for (const auto& expected : c.expected)
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        for (const auto* file : {c.in, c.out})
        {
            const auto f = dir.getChildFile(file);
            EXPECT_NE(text.find(sha256Of(f)), std::string::npos) << file << "\n" << text;
            const auto bytes = juce::String(f.getSize()).toStdString();
            EXPECT_NE(text.find(bytes + " bytes"), std::string::npos) << bytes;
        }
        EXPECT_TRUE(std::regex_search(text, std::regex("rendered 20\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"))) << text;
    }
}

// A batch writes each file's report beside its output and an index page with every file's row, linked to
// its report; the index prints too.
TEST_F(RenderQcReport, BatchWritesOneReportPerFileAndAnIndex)
{
    const auto in = dir.getChildFile("in");
    ASSERT_TRUE(in.getChildFile("sub").createDirectory());
    auto programme = demo_programme::make(fs, 2, 6.0, 42);
    writeFile(in.getChildFile("a.wav"), format("wav"), programme, fs, 24);
    writeFile(in.getChildFile("sub/short.wav"), format("wav"), demo_programme::make(fs, 2, 0.25, 43), fs, 24);
    const auto run = runTool({"--batch", "in", "out", "--spec", "streaming", "--normalize", "--quiet", "--report", "index.html"},
                             dir);
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    for (const auto* report : {"out/a.wav.html", "out/sub/short.wav.html"})
        EXPECT_TRUE(dir.getChildFile(report).existsAsFile()) << report;
    const auto index = dir.getChildFile("index.html");
    const auto html = index.loadFileAsString().toStdString();
    expectSelfContained(html);
    EXPECT_NE(html.find("href=\"out/a.wav.html\""), std::string::npos);
    EXPECT_NE(html.find("href=\"out/sub/short.wav.html\""), std::string::npos);

    int pages = 0;
    std::string pageSize;
    const auto text = printed(index, pages, pageSize);
    EXPECT_EQ(pages, 1);
    for (const auto* expected : {"Halcyra Tidemark QC reports", "a.wav", "sub/short.wav", "rendered", "check failed",
                                 "PASS", "FAIL", "integrated loudness needs at least 0.4 s"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}
