# For the sanitizer builds under tests/ (clang): only the code a run exists to check is instrumented, and
# the rest of what the program links (the UI kit, JUCE's drawing and window modules) is compiled plainly.
# Uninstrumented code is sound beside a sanitizer's runtime; it only goes unchecked itself.
#   tidemark_sanitize(TARGET FLAGS flags... JUCE_MODULES modules... SOURCES files...)
function(tidemark_sanitize target)
    cmake_parse_arguments(arg "" "" "FLAGS;JUCE_MODULES;SOURCES" ${ARGN})
    set(instrumented ${arg_SOURCES})
    foreach(module IN LISTS arg_JUCE_MODULES)
        list(APPEND instrumented "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
    endforeach()
    # A precompiled header is built without the sanitizers, so the instrumented sources parse theirs.
    set_source_files_properties(${instrumented} PROPERTIES COMPILE_OPTIONS "${arg_FLAGS}" SKIP_PRECOMPILE_HEADERS ON)
    # Line tables are what the reports print (function, file, line); full debug information is not needed.
    target_compile_options(${target} PRIVATE -O1 -gline-tables-only -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE ${arg_FLAGS})
    tidemark_precompile_juce(${target} <juce_audio_processors/juce_audio_processors.h>)
endfunction()
