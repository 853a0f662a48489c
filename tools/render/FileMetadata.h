#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

// What a facility put in its files goes back into the rendered ones. JUCE's WAV writer carries the BWF
// bext fields (not its UMID and loudness fields), cue points with their labels, LIST/INFO, smpl, inst
// and acid, and its AIFF writer the markers, comments and instrument data. What JUCE does not carry
// whole is copied here byte for byte from the input into the finished output: the WAV iXML (JUCE keeps
// only its ASWG part), axml (only an ISRC) and chna chunks, the AIFF text chunks, and the FLAC Vorbis
// comments, cue sheet and pictures.
namespace file_metadata
{
// A coding-history line in the form of EBU Tech 3285 (EBU R 98): A=PCM,F=...,W=...,M=...,T=... CR LF.
std::string codingHistoryLine(double sampleRate, int bits, int numChannels, const std::string& text);

// The input's metadata (as its reader read it from the file input) as the writer of format takes it; a
// BWF coding history gets historyLine appended.
juce::StringPairArray forWriter(const juce::AudioFormat& format, const juce::StringPairArray& metadata,
                                const juce::File& input, const std::string& historyLine);

// Copies the WAV iXML, axml and chna chunks, the AIFF text chunks (NAME, AUTH, (c), ANNO) or the FLAC
// VORBIS_COMMENT, CUESHEET and PICTURE blocks of input into output, a finished file of the same format.
// Returns an error message or "".
std::string copyUncarried(const juce::AudioFormat& format, const juce::File& input, const juce::File& output);
} // namespace file_metadata
