# JUCE's modules, compiled once into static libraries that our targets link.
#
# t46_juce is what the plug-in, the unit tests and the tools use. t46_juce_host adds JUCE's VST3
# hosting for the test host only: the plug-in itself must not carry a second copy of the SDK.

set(T46_JUCE_MODULES
    juce::juce_core
    juce::juce_cryptography
    juce::juce_data_structures
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_processors)

# A tree that only builds instrumented targets of its own (the fuzz tree) may link the framework and
# the embedded resources a normal Release tree already compiled, instead of compiling them again
# with another compiler: the framework's largest file alone takes minutes once instrumented. The
# framework is then not instrumented itself; the plug-in's own code is.
set(T46_REUSE_BUILD "" CACHE PATH "A normal Release tree whose libt46_juce.a and libt46_resources.a are linked instead of compiling them")

function(t46_add_juce_library name)
    add_library(${name} STATIC)
    if(T46_REUSE_BUILD AND name STREQUAL "t46_juce")
        # The modules stay linked for their include paths and definitions; their sources are not
        # compiled, and the archive already built takes their place.
        foreach(module IN LISTS T46_JUCE_MODULES)
            get_target_property(module_sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
            if(module_sources)
                set_source_files_properties(${module_sources} PROPERTIES HEADER_FILE_ONLY TRUE)
            endif()
        endforeach()
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/t46_juce_reused.cpp")
        set(placeholder_text "// The framework comes from ${T46_REUSE_BUILD}/libt46_juce.a.\n")
        if(EXISTS "${placeholder}")
            file(READ "${placeholder}" existing_text)
        endif()
        if(NOT existing_text STREQUAL placeholder_text)
            file(WRITE "${placeholder}" "${placeholder_text}")
        endif()
        target_sources(${name} PRIVATE "${placeholder}")
        target_link_libraries(${name} PUBLIC "${T46_REUSE_BUILD}/libt46_juce.a")
    endif()
    target_link_libraries(${name}
        PRIVATE ${T46_JUCE_MODULES}
        PUBLIC
            juce::juce_recommended_config_flags
            # Debian's JUCE uses the system libpng and libjpeg instead of bundled copies.
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_definitions(${name}
        PUBLIC
            # Nothing here touches the network: no web view, and no curl (with its TLS, Kerberos,
            # LDAP and SSH libraries) in the host's process.
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            ${ARGN}
        INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    # JUCE's headers are included as system headers so that our warnings stay ours.
    target_include_directories(${name} SYSTEM
        INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

t46_add_juce_library(t46_juce JUCE_PLUGINHOST_VST3=0)
