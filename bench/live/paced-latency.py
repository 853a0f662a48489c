#!/usr/bin/env python3
"""Feeds tidemark-render --live a WAV stream paced in real time (stereo 48 kHz 16-bit, 10 ms at a time, a
sine programme) and reads its output as it comes. Output frame j can leave once input frame j + L (L the
plug-in's latency, from the final report) has arrived; the added latency of frame j is the time from the
arrival of that input frame to the arrival of output frame j (waiting for the rest of its block included). Prints the mean, 99th percentile and
maximum over the run.   paced-latency.py TOOL [SECONDS] [BLOCK]"""
import math, os, re, struct, subprocess, sys, threading, time

tool = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
block = sys.argv[3] if len(sys.argv) > 3 else "512"
fs, channels, chunk = 48000, 2, 480
header = b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, channels, fs, fs * 4, 4, 16) + \
    b"data" + struct.pack("<I", 0xFFFFFFFF)
proc = subprocess.Popen([tool, "--live", "-", "-", "--block", block], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, bufsize=0)
sent = []  # (end frame of the chunk, time it was written)
received = []  # (end frame of what has arrived, time)

def reader():
    got = 0
    head = b""
    while len(head) < 44:
        data = proc.stdout.read(44 - len(head))
        if not data:
            return
        head += data
    while True:
        data = proc.stdout.read(65536)
        if not data:
            break
        got += len(data)
        received.append((got // 4, time.monotonic()))

t = threading.Thread(target=reader)
t.start()
proc.stdin.write(header)
start = time.monotonic()
total = int(seconds * fs)
frame = 0
while frame < total:
    samples = []
    for i in range(frame, frame + chunk):
        v = int(8000 * math.sin(2 * math.pi * 440 * i / fs) * (1 + 0.5 * math.sin(2 * math.pi * 0.2 * i / fs)))
        samples += [v, v]
    due = start + (frame + chunk) / fs
    now = time.monotonic()
    if due > now:
        time.sleep(due - now)
    proc.stdin.write(struct.pack("<%dh" % len(samples), *samples))
    frame += chunk
    sent.append((frame, time.monotonic()))
proc.stdin.close()
t.join()
report = proc.stderr.read().decode()
latency = int(re.search(r"latency of (\d+) samples", report).group(1))

# Each output arrival completes frames first..end; its first frame waited longest: from the arrival of
# the input frame it needed (first + L) until now.
import bisect
sentFrames = [f for f, _ in sent]
added = []
previous = 0
for end, when in received:
    need = previous + 1 + latency
    previous = end
    k = bisect.bisect_left(sentFrames, need)
    if k >= len(sent):
        continue  # the tail, flushed at the end of the input
    added.append(when - sent[k][1])
added.sort()
ms = lambda v: 1000 * v
print("added latency over %.0f s paced, block %s, plug-in latency %d samples (%.1f ms, not counted): mean %.1f ms, "
      "p99 %.1f ms, max %.1f ms (%d output arrivals)" % (seconds, block, latency, 1000 * latency / fs,
      ms(sum(added) / len(added)), ms(added[int(0.99 * (len(added) - 1))]), ms(added[-1]), len(added)))
