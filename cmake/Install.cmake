# What a release installs, relative to the prefix (`cmake --install build --prefix /usr/local`, or
# /usr in the Debian package that scripts/package builds):
#
#   lib/vst3/T46 Vuzuzazed.vst3/                  the plug-in bundle, where VST3 hosts look for it
#   share/Korvane/T46 Vuzuzazed/Presets/          the factory bank, which the plug-in copies once
#                                                 into a new user's bank (below ~/.local this is the
#                                                 user's own bank: there presets are only added)
#                                                 and, below /usr/local and /usr, the mark that
#                                                 makes it the folder new banks are seeded from
#   share/Korvane/T46 Vuzuzazed/User Guides/      the user guides (the guides' own rule)
#   share/doc/t46-vuzuzazed/                      a README for musicians written for this prefix
#                                                 (packaging/README-prefix.md.in; the package puts
#                                                 packaging/README.md in its place) and copyright
#   lib/t46-vuzuzazed/uninstall, installed-files  removes what the installs into this prefix put
#   and owners.sh                                 there, but what another install holds (the package
#                                                 leaves them out)
#
# Before anything is written, a first step refuses a prefix the record cannot carry, an install as
# root into another user's folder, and one whose files would replace another install's.
# `cmake --install ... --strip` strips the module, as the package does. The steps that depend on
# the prefix are in InstallSteps.cmake.
set(T46_INSTALL_SHARE "share/${T46_COMPANY_NAME}/${T46_PRODUCT_NAME}")
# The file an install puts into a factory folder it fills, and the module below the prefix. The
# plug-in seeds a new bank from a folder of an install that is there (the folder holds the mark, or
# its prefix the module: source/presets/FactorySource.cpp) before any other, so both are named here
# once for the install and the plug-in.
set(T46_FACTORY_MARK ".installed-factory-presets")
get_filename_component(T46_VST3_ARCH_DIR "${T46_VST3_MODULE_DIR}" NAME)
set(T46_INSTALL_MODULE_DIR "lib/vst3/${T46_PRODUCT_NAME}.vst3/Contents/${T46_VST3_ARCH_DIR}")
set_source_files_properties(source/presets/FactorySource.cpp PROPERTIES COMPILE_DEFINITIONS
    "T46_FACTORY_MARK=\"${T46_FACTORY_MARK}\";T46_INSTALLED_MODULE=\"${T46_INSTALL_MODULE_DIR}/${T46_PRODUCT_NAME}.so\"")
set(T46_INSTALL_DOC "share/doc/t46-vuzuzazed")

# First, before any file is written, whatever the component: whether this install may go where it
# is asked to (InstallSteps.cmake, t46_install_check).
install(CODE "include(\"${CMAKE_CURRENT_LIST_DIR}/InstallSteps.cmake\")
t46_install_check(\"${T46_INSTALL_MODULE_DIR}/${T46_PRODUCT_NAME}.so\" \"${T46_FACTORY_PRESETS_DIR}\"
    \"${T46_FACTORY_MARK}\" \"${T46_GUIDE_DIR}\" \"${T46_INSTALL_DOC}\" \"${CMAKE_BINARY_DIR}\" \"${PROJECT_SOURCE_DIR}\")"
    ALL_COMPONENTS)

install(TARGETS T46Vuzuzazed_VST3
    LIBRARY DESTINATION "${T46_INSTALL_MODULE_DIR}"
    # A module is loaded, never run: no execute bits.
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(CODE "include(\"${CMAKE_CURRENT_LIST_DIR}/InstallSteps.cmake\")
t46_install_factory_bank(\"${T46_FACTORY_PRESETS_DIR}\" \"${T46_INSTALL_SHARE}/Presets\" \"${T46_FACTORY_MARK}\")")

install(FILES packaging/copyright
    DESTINATION "${T46_INSTALL_DOC}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The README and the uninstaller's record come last, after every other rule (the guides' too), so
# that the record holds every file the install put in place; then the build tree's manifest is made
# writable for CMake, which writes it after this.
function(t46_install_finish_rule)
    install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/InstallSteps.cmake\")
t46_install_finish(\"${PROJECT_SOURCE_DIR}/packaging/README-prefix.md.in\" \"${T46_INSTALL_DOC}\"
    \"${PROJECT_SOURCE_DIR}/packaging/uninstall\")
t46_install_free_manifest(\"${CMAKE_BINARY_DIR}\")")
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL t46_install_finish_rule)
