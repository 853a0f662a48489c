# JUCE from Debian (juce-modules-source 7.0.5), with the fixes this project carries. The modules are
# copied into the build tree and every cmake/juce-patches/*.patch is applied to the copy, in name order;
# the targets juce::juce_core ... then compile the copy. Debian's files are never touched. A patch that
# no longer applies stops the configure. Included by every build that compiles JUCE (the Linux and
# Windows builds, and the sanitizer builds under tests/).
set(TIDEMARK_JUCE_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH
    "Debian's JUCE CMake package (JUCEConfig.cmake)")
set(TIDEMARK_JUCE_MODULES_SOURCE "/usr/share/juce/modules" CACHE PATH "Debian's unpatched JUCE modules")
if(NOT EXISTS "${TIDEMARK_JUCE_CMAKE_DIR}/JUCEUtils.cmake" OR NOT EXISTS "${TIDEMARK_JUCE_MODULES_SOURCE}/juce_core")
    message(FATAL_ERROR "JUCE 7.0.5 not found in ${TIDEMARK_JUCE_CMAKE_DIR} and ${TIDEMARK_JUCE_MODULES_SOURCE} "
                        "(Debian's juce-modules-source; scripts/setup installs it)")
endif()

set(tidemarkJucePatchDir "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
file(GLOB tidemarkJucePatches "${tidemarkJucePatchDir}/*.patch")
list(SORT tidemarkJucePatches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tidemarkJucePatches} "${tidemarkJucePatchDir}")

find_program(TIDEMARK_PATCH patch REQUIRED)
set(tidemarkJuceCopy "${CMAKE_BINARY_DIR}/juce-patched")
# What the copy is made of: the source folder, Debian's package version and each patch's contents.
file(READ "${TIDEMARK_JUCE_CMAKE_DIR}/JUCEConfigVersion.cmake" tidemarkJuceVersionFile)
string(SHA256 tidemarkJuceStamp "${TIDEMARK_JUCE_MODULES_SOURCE}\n${tidemarkJuceVersionFile}")
foreach(patchFile IN LISTS tidemarkJucePatches)
    file(SHA256 "${patchFile}" patchHash)
    get_filename_component(patchName "${patchFile}" NAME)
    string(APPEND tidemarkJuceStamp "\n${patchName} ${patchHash}")
endforeach()

set(tidemarkJuceOldStamp "")
if(EXISTS "${tidemarkJuceCopy}/stamp")
    file(READ "${tidemarkJuceCopy}/stamp" tidemarkJuceOldStamp)
endif()
# The files the patches change, by the "+++ b/..." lines.
set(tidemarkJucePatchedFiles "")
foreach(patchFile IN LISTS tidemarkJucePatches)
    file(STRINGS "${patchFile}" targets REGEX "^\\+\\+\\+ b/")
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]*).*$" "\\1" target "${target}")
        list(APPEND tidemarkJucePatchedFiles "${target}")
    endforeach()
endforeach()

if(NOT tidemarkJuceOldStamp STREQUAL tidemarkJuceStamp)
    # A fresh copy keeps Debian's timestamps, so what a patch changes now or changed before is touched
    # afterwards: the sources that include it compile again, and nothing else does.
    set(tidemarkJuceTouch ${tidemarkJucePatchedFiles})
    if(EXISTS "${tidemarkJuceCopy}/patched-files")
        file(STRINGS "${tidemarkJuceCopy}/patched-files" before)
        list(APPEND tidemarkJuceTouch ${before})
    endif()
    file(REMOVE_RECURSE "${tidemarkJuceCopy}")
    file(COPY "${TIDEMARK_JUCE_MODULES_SOURCE}/" DESTINATION "${tidemarkJuceCopy}/modules")
    foreach(patchFile IN LISTS tidemarkJucePatches)
        get_filename_component(patchName "${patchFile}" NAME)
        # A dry run first, so a patch that half applies leaves nothing behind.
        foreach(mode --dry-run "")
            execute_process(
                COMMAND "${TIDEMARK_PATCH}" -p1 --forward --batch --no-backup-if-mismatch ${mode}
                        -d "${tidemarkJuceCopy}/modules" -i "${patchFile}"
                RESULT_VARIABLE patchResult OUTPUT_VARIABLE patchOutput ERROR_VARIABLE patchOutput)
            if(NOT patchResult EQUAL 0)
                file(REMOVE_RECURSE "${tidemarkJuceCopy}")
                message(FATAL_ERROR "The JUCE patch ${patchName} does not apply to ${TIDEMARK_JUCE_MODULES_SOURCE} "
                                    "(has Debian's JUCE changed?):\n${patchOutput}")
            endif()
        endforeach()
    endforeach()
    foreach(touched IN LISTS tidemarkJuceTouch)
        if(EXISTS "${tidemarkJuceCopy}/modules/${touched}")
            file(TOUCH "${tidemarkJuceCopy}/modules/${touched}")
        endif()
    endforeach()
    string(REPLACE ";" "\n" patchedList "${tidemarkJucePatchedFiles}")
    file(WRITE "${tidemarkJuceCopy}/patched-files" "${patchedList}\n")
    file(WRITE "${tidemarkJuceCopy}/stamp" "${tidemarkJuceStamp}")
    list(LENGTH tidemarkJucePatches patchCount)
    message(STATUS "JUCE: ${patchCount} patches applied to a copy of ${TIDEMARK_JUCE_MODULES_SOURCE}")
endif()

# What Debian's JUCEConfig.cmake does, with the patched copy as the modules' folder.
include("${TIDEMARK_JUCE_CMAKE_DIR}/LV2_HELPER.cmake")
if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "/usr/lib/x86_64-linux-gnu/juce/juceaide")
endif()
set(JUCE_MODULES_DIR "${tidemarkJuceCopy}/modules" CACHE INTERNAL "The path to JUCE modules")
include("${TIDEMARK_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
include("${TIDEMARK_JUCE_CMAKE_DIR}/JUCEUtils.cmake")
foreach(module IN ITEMS juce_analytics juce_audio_basics juce_audio_devices juce_audio_formats
        juce_audio_plugin_client juce_audio_processors juce_audio_utils juce_box2d juce_core juce_cryptography
        juce_data_structures juce_dsp juce_events juce_graphics juce_gui_basics juce_gui_extra juce_opengl
        juce_osc juce_product_unlocking juce_video)
    juce_add_module("${tidemarkJuceCopy}/modules/${module}" ALIAS_NAMESPACE juce)
endforeach()

# Parsing JUCE's module headers is most of the compile time of a source that includes them: a target whose
# own sources do (the shared code, the tools, the test programs) gets them precompiled, once per target.
# JUCE's module sources themselves, which a target compiles through the modules' interface targets, are
# left as they are: each includes its module in its own way.
file(GLOB tidemarkJuceModuleSources "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.mm")
#   tidemark_precompile_juce(TARGET [HEADER...])   default: the processors' and the audio formats' headers
function(tidemark_precompile_juce target)
    set_source_files_properties(${tidemarkJuceModuleSources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    set(headers ${ARGN})
    if(NOT headers)
        set(headers <juce_audio_processors/juce_audio_processors.h> <juce_audio_formats/juce_audio_formats.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
