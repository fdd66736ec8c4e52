# Which folders of source/ may include which: the engine builds with juce_core alone, shared/ sits
# below every other folder, and presets/ never reaches into processor/ (processor/ may use
# presets/). Run by CTest:
#   cmake -DSOURCE_DIR=<repo>/source -P LayerCheck.cmake
# Fails with the offending lines.

set(rules
    # folder   | forbidden include pattern
    "engine|#include[ \t]*[<\"](processor|presets|ui|plugin)/"
    "engine|#include[ \t]*<juce_(audio|gui|graphics|events|data_structures|dsp)"
    "shared|#include[ \t]*[<\"](engine|processor|presets|ui|plugin)/"
    "presets|#include[ \t]*[<\"](processor|ui|plugin)/")

set(failures "")
foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(SUBLIST parts 1 -1 patternParts)
    list(JOIN patternParts "|" pattern)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(f IN LISTS files)
        file(STRINGS "${f}" lines REGEX "${pattern}")
        foreach(line IN LISTS lines)
            string(APPEND failures "${f}: ${line}\n")
        endforeach()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "Includes across the layers:\n${failures}")
endif()
