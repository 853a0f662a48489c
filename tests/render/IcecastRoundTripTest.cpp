// tidemark-render --live between ffmpeg and a real Icecast server, as a station runs it: a paced source
// levelled on its way to a mount on the loopback interface, and a listener recording what the server sends.
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
class RenderIcecast : public ToolFixture
{
};

// A port nothing listens on now, chosen by the kernel: a port derived from anything fixed may be another
// program's (a test run beside this one, or a service of the machine).
int freeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Pink noise about 5 LU above the target, levelled, encoded to Ogg Vorbis and sent to the server; the
// listener's recording, from its 10th second on (the leveler has landed by then), reads the target
// within 1 LU by ffmpeg's own EBU R128 meter.
TEST_F(RenderIcecast, RoundTripLandsWithinOneLuOfTheTarget)
{
    ASSERT_EQ(std::system("command -v icecast2 ffmpeg > /dev/null"), 0)
        << "icecast2 or ffmpeg is missing: scripts/setup installs them";
    // The server drops its rights to nobody when started as root, so its folder is open to everyone.
    ASSERT_EQ(std::system(("chmod 777 '" + dir.getFullPathName().toStdString() + "'").c_str()), 0);
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string folder = dir.getFullPathName().toStdString();
    const std::string config =
        "<icecast>\n"
        "  <limits><clients>4</clients><sources>1</sources><burst-size>0</burst-size></limits>\n"
        "  <authentication><source-password>tidemark</source-password><admin-user>admin</admin-user>"
        "<admin-password>tidemark</admin-password></authentication>\n"
        "  <hostname>127.0.0.1</hostname>\n"
        "  <listen-socket><port>" + std::to_string(port) + "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
        "  <fileserve>0</fileserve>\n"
        "  <paths><basedir>/usr/share/icecast2</basedir><logdir>" + folder + "</logdir>"
        "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>\n"
        "  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>\n"
        "</icecast>\n";
    ASSERT_TRUE(dir.getChildFile("icecast.xml").replaceWithText(config));

    const std::string mount = "http://127.0.0.1:" + std::to_string(port) + "/live.ogg";
    std::string script =
        "icecast2 -c icecast.xml > icecast.txt 2>&1 & server=$!; trap 'kill $server; wait' EXIT; "
        "n=0; until (exec 3<>/dev/tcp/127.0.0.1/PORT) 2>/dev/null; do n=$((n+1)); [ $n -gt 50 ] && exit 10; sleep 0.1; done; "
        "{ ffmpeg -v error -re -f lavfi -i 'anoisesrc=color=pink:amplitude=0.5:duration=14:seed=7' -ac 2 -ar 48000 "
        "    -c:a pcm_s16le -f wav - | TOOL --live - - 2> report.txt | "
        "  ffmpeg -v error -f wav -i - -c:a libvorbis -q:a 6 -content_type application/ogg -f ogg "
        "    icecast://source:tidemark@127.0.0.1:PORT/live.ogg; } & source=$!; "
        // The listener connects as soon as the mount exists; each attempt records to a file of its own.
        "i=0; while [ $i -lt 100 ]; do i=$((i+1)); ffmpeg -v quiet -i MOUNT -c:a pcm_s16le -y listened-$i.wav; "
        "  [ -s listened-$i.wav ] && { mv listened-$i.wav listened.wav; break; }; sleep 0.05; done; "
        "wait $source; "
        "ffmpeg -hide_banner -nostats -ss 10 -i listened.wav -af ebur128 -f null - 2>&1 | "
        "  awk '/Integrated loudness/ { getline; print $2 }' > loudness.txt";
    auto replaceAll = [&](const std::string& what, const std::string& with)
    {
        for (auto at = script.find(what); at != std::string::npos; at = script.find(what, at + with.size()))
            script.replace(at, what.size(), with);
    };
    replaceAll("TOOL", "'" + tool_process::toolUnderTest().exe + "'");
    replaceAll("MOUNT", mount);
    replaceAll("PORT", std::to_string(port));
    // /dev/tcp is bash's: the script runs under bash.
    const auto run = tool_process::run({"/bin/bash", {}}, {"-c", script}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err << dir.getChildFile("icecast.txt").loadFileAsString();

    const auto report = dir.getChildFile("report.txt").loadFileAsString();
    EXPECT_TRUE(report.contains("the input ended after 14.0 s")) << report;
    const auto listened = tool_process::load(dir.getChildFile("listened.wav"));
    EXPECT_GE(listened.audio.getNumSamples(), 12 * 48000) << "the listener heard the stream from near its start";
    const auto loudness = dir.getChildFile("loudness.txt").loadFileAsString().trim();
    ASSERT_TRUE(loudness.isNotEmpty());
    EXPECT_NEAR(loudness.getDoubleValue(), -23.0, 1.0) << "received from 10 s on: " << loudness << " LUFS";
}
} // namespace
