#pragma once

#include "Platform.h"

#include <juce_core/juce_core.h>

#include <istream>
#include <ostream>
#include <string>

// IN and OUT given as "-": a WAV stream on standard input or output. The stream is kept in a file while the
// tool works (so --normalize can read it more than once, and OUT gets an exact header), in the system's
// temporary folder; callers delete the file also when the run fails.
namespace standard_streams
{
// Copies a WAV or RF64 stream from in to file, then makes the sizes in its header exact where the writer
// left them open (0 or 0xFFFFFFFF, as encoders writing to a pipe do). Returns an error message or "".
std::string spoolWaveStream(std::istream& in, const juce::File& file);

// Copies file to out and flushes it; returns an error message or "" (a reader that closed the pipe early
// is an error).
std::string copyToStream(const juce::File& file, std::ostream& out);

// A file name in the temporary folder that no other file has; the caller deletes it.
juce::File temporaryFile(const juce::String& stem, const juce::String& extension);

// Deletes the file when it goes out of scope.
class FileRemover
{
public:
    // Also when a stop signal or Ctrl+C ends the process, which runs no destructors.
    explicit FileRemover(juce::File f) : file(std::move(f)) { platform::removeWhenStopped(file.getFullPathName().toStdString()); }
    ~FileRemover()
    {
        platform::keepWhenStopped(file.getFullPathName().toStdString());
        file.deleteFile();
    }
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;

private:
    juce::File file;
};
} // namespace standard_streams
