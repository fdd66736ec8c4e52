# Fixes to Debian's JUCE 7.0.5 that only a change of JUCE itself can make. Each patch applies to a
# build-tree copy of one module; the system's module sources stay untouched.
#
# vst3-linked-parameters.patch: the VST3 client keeps every parameter change the plug-in makes
# while it handles a host's value from the host, not only the echo of that value. When the host
# sets In/Out, the Bypass switch the plug-in changes with it never reached the host, which then
# skipped its own next write of Bypass as "unchanged" (the host's last write was lost). With the
# patch only the echo is held back; the partner reaches the host within the host's own call.
# tests/host/SwitchWritesHostTest.cpp fails without it.

find_program(T46_PATCH_PROGRAM patch REQUIRED)

get_target_property(_t46_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(_t46_vst3_entry "")
foreach(_source IN LISTS _t46_vst3_sources)
    if(_source MATCHES "juce_audio_plugin_client_VST3\\.cpp$")
        set(_t46_vst3_entry "${_source}")
    endif()
endforeach()
if(NOT _t46_vst3_entry)
    message(FATAL_ERROR "JUCE's VST3 client source was not found among ${_t46_vst3_sources}")
endif()

get_filename_component(_t46_client_dir "${_t46_vst3_entry}" DIRECTORY)
set(_t46_patched_root "${CMAKE_BINARY_DIR}/juce-patched")
set(_t46_patched_client "${_t46_patched_root}/juce_audio_plugin_client")
set(_t46_patch "${CMAKE_CURRENT_LIST_DIR}/patches/vst3-linked-parameters.patch")

# Copied and patched afresh whenever the patch or the module changes.
file(SHA256 "${_t46_patch}" _t46_patch_hash)
file(SHA256 "${_t46_client_dir}/VST3/juce_VST3_Wrapper.cpp" _t46_wrapper_hash)
set(_t46_stamp "${_t46_patch_hash}-${_t46_wrapper_hash}")
if(NOT EXISTS "${_t46_patched_client}/.t46-patched" OR NOT T46_JUCE_PATCH_STAMP STREQUAL _t46_stamp)
    file(REMOVE_RECURSE "${_t46_patched_client}")
    file(COPY "${_t46_client_dir}" DESTINATION "${_t46_patched_root}")
    execute_process(COMMAND "${T46_PATCH_PROGRAM}" -p1 --forward --batch -i "${_t46_patch}"
                    WORKING_DIRECTORY "${_t46_patched_client}" RESULT_VARIABLE _t46_patch_result
                    OUTPUT_VARIABLE _t46_patch_output ERROR_VARIABLE _t46_patch_output)
    if(NOT _t46_patch_result EQUAL 0)
        message(FATAL_ERROR "vst3-linked-parameters.patch does not apply to ${_t46_client_dir}:\n${_t46_patch_output}")
    endif()
    file(WRITE "${_t46_patched_client}/.t46-patched" "${_t46_stamp}\n")
    set(T46_JUCE_PATCH_STAMP "${_t46_stamp}" CACHE INTERNAL "")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_t46_patch}")

list(TRANSFORM _t46_vst3_sources REPLACE "^${_t46_client_dir}/" "${_t46_patched_client}/")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_t46_vst3_sources}")
