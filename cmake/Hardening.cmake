# The hardening a Debian package is built with, for every target of a release tree: the plug-in's
# own code and the framework it links, which live in one module inside the host's process.
#
# The flags come from dpkg-buildflags with every hardening feature on, as a Debian package's build
# takes them: _FORTIFY_SOURCE (checked string and memory calls), the stack protector, format-string
# checks, and a read-only relocation table bound at load time (-z relro -z now). What the build
# type decides already (-g, -O2), the source path maps and -Wdate-time (the About window shows the
# build date) are left out. Sanitizer and fuzz trees are instrumented otherwise and go without.

set(T46_HARDENING_DEFAULT ON)
if(T46_SANITIZE OR T46_FUZZ)
    set(T46_HARDENING_DEFAULT OFF)
endif()
option(T46_HARDENING "Build with the hardening flags of dpkg-buildflags" ${T46_HARDENING_DEFAULT})
set(T46_HARDENED OFF)

if(T46_HARDENING)
    find_program(T46_DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT T46_DPKG_BUILDFLAGS)
        message(STATUS "Hardening: left out (needs dpkg-buildflags from dpkg-dev; run scripts/setup)")
    else()
        function(t46_buildflags variable out)
            execute_process(
                COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all"
                        "${T46_DPKG_BUILDFLAGS}" --get ${variable}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
            endif()
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-g|^-O|^-f(file|debug|macro)-prefix-map=|^-Wdate-time$")
            set(${out} ${flags} PARENT_SCOPE)
        endfunction()

        t46_buildflags(CPPFLAGS T46_HARDENING_CPPFLAGS)
        t46_buildflags(CXXFLAGS T46_HARDENING_CXXFLAGS)
        t46_buildflags(CFLAGS T46_HARDENING_CFLAGS)
        t46_buildflags(LDFLAGS T46_HARDENING_LDFLAGS)

        # _FORTIFY_SOURCE needs an optimised build; a Debug tree would only warn about it.
        add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${T46_HARDENING_CPPFLAGS}>"
                            "$<$<COMPILE_LANGUAGE:CXX>:${T46_HARDENING_CXXFLAGS}>"
                            "$<$<COMPILE_LANGUAGE:C>:${T46_HARDENING_CFLAGS}>")
        add_link_options(${T46_HARDENING_LDFLAGS})
        set(T46_HARDENED ON)
        message(STATUS "Hardening: ${T46_HARDENING_CPPFLAGS} ${T46_HARDENING_CXXFLAGS} ${T46_HARDENING_LDFLAGS}")
    endif()
endif()
