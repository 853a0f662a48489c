# The plug-in: JUCE shared code (processor, UI kit, editor) plus the VST3 and Standalone wrappers, and on
# Linux the LV2 wrapper (its TTL files are written by running the built plug-in, which a cross build can't).

set(TIDEMARK_LV2_URI "https://halcyra.audio/tidemark")
# The identity the wrappers and the VST3 module's moduleinfo.json are made from.
set(TIDEMARK_PRODUCT_NAME "Halcyra Tidemark")
set(TIDEMARK_COMPANY "HALCYRA")
set(TIDEMARK_WEBSITE "https://halcyra.audio")
set(TIDEMARK_EMAIL "support@halcyra.audio")
set(TIDEMARK_MANUFACTURER_CODE Hlcy)
set(TIDEMARK_PLUGIN_CODE HTMK)
set(TIDEMARK_VST3_CATEGORY Fx)
set(TIDEMARK_FORMATS VST3 Standalone)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND TIDEMARK_FORMATS LV2)
endif()

juce_add_plugin(HalcyraTidemark
    PRODUCT_NAME "${TIDEMARK_PRODUCT_NAME}"
    COMPANY_NAME "${TIDEMARK_COMPANY}"
    COMPANY_WEBSITE "${TIDEMARK_WEBSITE}"
    COMPANY_EMAIL "${TIDEMARK_EMAIL}"
    VERSION ${TIDEMARK_VERSION}
    PLUGIN_MANUFACTURER_CODE ${TIDEMARK_MANUFACTURER_CODE}
    PLUGIN_CODE ${TIDEMARK_PLUGIN_CODE}
    FORMATS ${TIDEMARK_FORMATS}
    LV2URI "${TIDEMARK_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES ${TIDEMARK_VST3_CATEGORY}
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Contents/Resources/moduleinfo.json, which VST3 hosts read to list the module without loading it. JUCE's
# VST3 wrapper forms the class IDs from two fixed words and the manufacturer and plug-in codes; the SDK
# version is the one the wrapper reports (its header's).
string(HEX "${TIDEMARK_MANUFACTURER_CODE}" manufacturerHex)
string(HEX "${TIDEMARK_PLUGIN_CODE}" pluginHex)
string(TOUPPER "ABCDEF019182FAEB${manufacturerHex}${pluginHex}" TIDEMARK_PROCESSOR_CID)
string(TOUPPER "ABCDEF011234ABCD${manufacturerHex}${pluginHex}" TIDEMARK_CONTROLLER_CID)
file(STRINGS "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/vsttypes.h"
     sdkVersionLine REGEX "#define kVstVersionString")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" TIDEMARK_VST3_SDK_VERSION "${sdkVersionLine}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/moduleinfo.json.in" "${CMAKE_BINARY_DIR}/moduleinfo.json" @ONLY)
add_custom_command(TARGET HalcyraTidemark_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:HalcyraTidemark_VST3>/../Resources"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_BINARY_DIR}/moduleinfo.json"
            "$<TARGET_FILE_DIR:HalcyraTidemark_VST3>/../Resources/moduleinfo.json"
    VERBATIM)
set_property(TARGET HalcyraTidemark_VST3 APPEND PROPERTY LINK_DEPENDS "${CMAKE_BINARY_DIR}/moduleinfo.json")

if(TARGET HalcyraTidemark_LV2)
    # Runs after JUCE's own step that writes the bundle's TTL files.
    add_custom_command(TARGET HalcyraTidemark_LV2 POST_BUILD
        COMMAND "${CMAKE_SOURCE_DIR}/cmake/fix-lv2-turtle"
                "$<TARGET_FILE_DIR:HalcyraTidemark_LV2>"
        VERBATIM)
    # A change to the mending relinks the module, so the step runs again.
    set_property(TARGET HalcyraTidemark_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/fix-lv2-turtle")
endif()

file(GLOB TIDEMARK_PLUGIN_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/shell/*.cpp"
    "${CMAKE_SOURCE_DIR}/hcui/*.cpp"
    "${CMAKE_SOURCE_DIR}/editor/*.cpp")
target_sources(HalcyraTidemark PRIVATE ${TIDEMARK_PLUGIN_SOURCES})
target_include_directories(HalcyraTidemark PUBLIC
    "${CMAKE_SOURCE_DIR}/shell" "${CMAKE_SOURCE_DIR}/hcui" "${CMAKE_SOURCE_DIR}/editor")

# The four UI typefaces, compiled into the module as data.
file(GLOB TIDEMARK_FONTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/fonts/*.ttf")
if(NOT TIDEMARK_FONTS)
    message(FATAL_ERROR "resources/fonts holds no .ttf files (tools/make-fonts produces them)")
endif()
juce_add_binary_data(TidemarkFonts NAMESPACE TidemarkFonts SOURCES ${TIDEMARK_FONTS})

target_compile_definitions(HalcyraTidemark PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Debian's JUCE settles the LV2 URI before the generated defines are read: pass it here.
    JucePlugin_LV2URI="${TIDEMARK_LV2_URI}")

target_link_libraries(HalcyraTidemark
    PRIVATE
        TidemarkFonts
        juce::juce_audio_utils
        juce::juce_audio_formats
        # SHA-256 checksums in tidemark-render's QC report
        juce::juce_cryptography
    PUBLIC
        tidemark_engine
        tidemark_platform
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Build settings other targets (tests, tools) need to compile against the shared code.
#   tidemark_use_shared_code(TARGET [PRECOMPILED_HEADERS header...] [PRECOMPILED_HEADERS_FROM other])
# A target makes its own precompiled JUCE headers (with more headers if given), or reuses another's
# (making one took about 20 s per target). Not the shared code's: that one is made under hidden symbol
# visibility, which would hide JUCE's classes from the code built on it here.
function(tidemark_use_shared_code target)
    cmake_parse_arguments(arg "" "PRECOMPILED_HEADERS_FROM" "PRECOMPILED_HEADERS" ${ARGN})
    target_link_libraries(${target} PRIVATE HalcyraTidemark)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:HalcyraTidemark,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:HalcyraTidemark,COMPILE_DEFINITIONS>)
    # GCC takes a precompiled header only under the code model it was made with: libraries here are
    # -fPIC and executables -fPIE, so all are -fPIC (added last, so that it wins). -Winvalid-pch says if
    # a header ever does not fit.
    if(NOT WIN32)
        target_compile_options(${target} PRIVATE -fPIC)
    endif()
    if(arg_PRECOMPILED_HEADERS_FROM)
        target_precompile_headers(${target} REUSE_FROM ${arg_PRECOMPILED_HEADERS_FROM})
    else()
        tidemark_precompile_juce(${target} <juce_audio_processors/juce_audio_processors.h>
                                           <juce_audio_formats/juce_audio_formats.h> ${arg_PRECOMPILED_HEADERS})
    endif()
endfunction()

tidemark_precompile_juce(HalcyraTidemark)
