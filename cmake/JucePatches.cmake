# Faults of JUCE 7.0.5 itself that only a change of the framework fixes (each patch in
# cmake/juce-patches/ starts with its reason and the test that fails without it).
#
# The modules a patch touches are copied from Debian's module sources into the build tree at
# configure time and patched there; /usr/share is never written. The framework's targets are then
# pointed at the copies, so every target that builds the framework (the plug-in, the tests, the
# tools) compiles the patched files. A copy is made again only when a patch or the framework
# changes.

set(T46_JUCE_PATCH_DIR "${CMAKE_CURRENT_SOURCE_DIR}/cmake/juce-patches")
set(T46_JUCE_PATCHED_ROOT "${CMAKE_CURRENT_BINARY_DIR}/juce-patched")
file(GLOB T46_JUCE_PATCHES CONFIGURE_DEPENDS "${T46_JUCE_PATCH_DIR}/*.patch")
list(SORT T46_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${T46_JUCE_PATCHES})

# The modules named in the patches' "+++ b/<module>/..." lines.
set(T46_JUCE_PATCHED_MODULES "")
set(T46_JUCE_PATCH_STAMP_TEXT "JUCE ${JUCE_VERSION} ${JUCE_MODULES_DIR}\n")
foreach(patch_file IN LISTS T46_JUCE_PATCHES)
    file(STRINGS "${patch_file}" targets REGEX "^\\+\\+\\+ b/[^/]+/")
    foreach(line IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^/]+)/.*$" "\\1" module "${line}")
        list(APPEND T46_JUCE_PATCHED_MODULES "${module}")
    endforeach()
    file(SHA256 "${patch_file}" patch_hash)
    string(APPEND T46_JUCE_PATCH_STAMP_TEXT "${patch_file} ${patch_hash}\n")
endforeach()
list(REMOVE_DUPLICATES T46_JUCE_PATCHED_MODULES)

set(T46_JUCE_PATCH_STAMP "${T46_JUCE_PATCHED_ROOT}/applied.stamp")
set(old_stamp_text "")
if(EXISTS "${T46_JUCE_PATCH_STAMP}")
    file(READ "${T46_JUCE_PATCH_STAMP}" old_stamp_text)
endif()

if(NOT old_stamp_text STREQUAL T46_JUCE_PATCH_STAMP_TEXT)
    find_program(T46_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE "${T46_JUCE_PATCHED_ROOT}")
    file(MAKE_DIRECTORY "${T46_JUCE_PATCHED_ROOT}")
    foreach(module IN LISTS T46_JUCE_PATCHED_MODULES)
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${T46_JUCE_PATCHED_ROOT}")
    endforeach()
    foreach(patch_file IN LISTS T46_JUCE_PATCHES)
        execute_process(COMMAND "${T46_PATCH_PROGRAM}" -p1 --batch --forward --input "${patch_file}"
            WORKING_DIRECTORY "${T46_JUCE_PATCHED_ROOT}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${T46_JUCE_PATCHED_ROOT}")
            message(FATAL_ERROR "${patch_file} does not apply to ${JUCE_MODULES_DIR}:\n${output}")
        endif()
    endforeach()
    file(WRITE "${T46_JUCE_PATCH_STAMP}" "${T46_JUCE_PATCH_STAMP_TEXT}")
    message(STATUS "JUCE modules patched in ${T46_JUCE_PATCHED_ROOT}: ${T46_JUCE_PATCHED_MODULES}")
endif()

# Points a framework target's sources (and the list the reuse build reads) at the patched copy.
function(t46_use_patched_sources target)
    foreach(property INTERFACE_SOURCES INTERFACE_JUCE_MODULE_SOURCES)
        get_target_property(sources ${target} ${property})
        if(NOT sources)
            continue()
        endif()
        foreach(module IN LISTS T46_JUCE_PATCHED_MODULES)
            list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${T46_JUCE_PATCHED_ROOT}/${module}/")
        endforeach()
        set_target_properties(${target} PROPERTIES ${property} "${sources}")
    endforeach()
endfunction()

foreach(module IN LISTS T46_JUCE_PATCHED_MODULES)
    t46_use_patched_sources(${module})
endforeach()
# The plug-in wrappers are targets of their own.
if("juce_audio_plugin_client" IN_LIST T46_JUCE_PATCHED_MODULES)
    t46_use_patched_sources(juce_audio_plugin_client_VST3)
    t46_use_patched_sources(juce_audio_plugin_client_utils)
endif()

# A header a patch adds to a module (never one the framework has already) is found in the patched
# copy. Linked after the framework, this folder comes after the framework's own module folder, so
# every header the framework ships keeps coming from there.
add_library(t46_juce_patch_headers INTERFACE)
target_include_directories(t46_juce_patch_headers SYSTEM INTERFACE "${T46_JUCE_PATCHED_ROOT}")
