#include "UserSettings.h"

#include "WindowZoom.h"

#include <juce_data_structures/juce_data_structures.h>

namespace usersettings
{
namespace
{
constexpr const char* zoomKey = "zoomPercent";

juce::File& fileOverride()
{
    static juce::File chosen;
    return chosen;
}

// Instances in other hosts write the same file: one writer at a time.
juce::InterProcessLock& fileLock()
{
    static juce::InterProcessLock lock("HALCYRA Tidemark settings");
    return lock;
}

// A fresh read each time: another instance may have changed the file since.
std::unique_ptr<juce::PropertiesFile> open()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tidemark";
    options.folderName = "HALCYRA";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // written only when asked
    options.processLock = &fileLock();
    return std::make_unique<juce::PropertiesFile>(file(), options);
}
} // namespace

juce::File defaultFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("HALCYRA")
        .getChildFile("Tidemark.settings");
}

juce::File file()
{
    return fileOverride() == juce::File() ? defaultFile() : fileOverride();
}

void setFile(const juce::File& f)
{
    fileOverride() = f;
}

int chosenZoomPercent()
{
    const auto percent = open()->getIntValue(zoomKey, 0);
    return windowzoom::isListed(percent) ? percent : 0;
}

bool storeChosenZoomPercent(int percent)
{
    if (!windowzoom::isListed(percent))
        return false;
    auto settings = open();
    settings->setValue(zoomKey, percent);
    return settings->save();
}
} // namespace usersettings
