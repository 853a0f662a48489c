#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What JUCE's readers will be asked, checked before they are asked. A WAV (RIFF or RF64), AIFF (or AIFF-C)
// or FLAC file's container is walked: every chunk or block must lie within the file, the format fields must
// describe audio this tool reads (1 to 64 channels, 1 kHz to 768 kHz, 8 to 32 bits, frames of the size the
// fields say), and the audio the header announces must be in the file. Those faults refuse the file with one
// line. A metadata chunk that does not parse (counts beyond its chunk, sizes out of bounds, XML that is not
// well-formed UTF-8) is hidden from the readers and from the metadata copy instead, with a warning line.
namespace input_check
{
// The largest metadata chunk read into memory, and the most cue points, markers or loops carried: real
// files stay far below; beyond them a reader's memory or a writer's time would grow without bound.
constexpr int64_t maxMetadataBytes = 64 << 20;
constexpr uint32_t maxMarkers = 1024;

struct Inspection
{
    std::string error;                 // one line; empty when the file may be read
    std::vector<std::string> warnings; // metadata dropped, one line each
    // Bytes the readers see in place of the file's: a hidden chunk's id becomes "JUNK" (every reader
    // skips it); 12- and 20-bit samples are announced as the 16- and 24-bit words they are stored in.
    struct Overlay
    {
        int64_t offset;
        std::vector<char> bytes;
    };
    std::vector<Overlay> overlays;
    int declaredBits = 0; // the sample size the file declares (20 for a 20-bit file read as 24)

    bool ok() const { return error.empty(); }
};

// Checks file (of any format: what is not WAV, AIFF or FLAC passes unchecked, and JUCE refuses it).
Inspection inspect(const juce::File& file);

// The file as the readers see it: the inspection's overlays over its bytes.
std::unique_ptr<juce::InputStream> openForReaders(const juce::File& file, const Inspection& inspection);

// Whether a FLAC metadata block (VORBIS_COMMENT 4, CUESHEET 5, PICTURE 6) is sound: every length within
// it. Returns an empty string or what is wrong with it.
std::string flacBlockProblem(int type, const std::vector<char>& body);
} // namespace input_check
