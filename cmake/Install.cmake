# What a release installs, relative to the prefix (`cmake --install build --prefix /usr/local`, or
# /usr in the Debian package that scripts/package builds):
#
#   lib/vst3/T46 Vuzuzazed.vst3/                  the plug-in bundle, where VST3 hosts look for it
#   share/Korvane/T46 Vuzuzazed/Presets/          the factory bank, which the plug-in copies once
#                                                 into a new user's bank
#   share/Korvane/T46 Vuzuzazed/User Guides/      the user guides (the guides' own rule)
#   share/doc/t46-vuzuzazed/                      the musicians' README (packaging/README.md; the
#                                                 repository's README is the developers') and
#                                                 copyright
#
# `cmake --install ... --strip` strips the module, as the package does.
set(T46_INSTALL_SHARE "share/${T46_COMPANY_NAME}/${T46_PRODUCT_NAME}")
set(T46_INSTALL_DOC "share/doc/t46-vuzuzazed")

get_filename_component(T46_VST3_ARCH_DIR "${T46_VST3_MODULE_DIR}" NAME)
install(TARGETS T46Vuzuzazed_VST3
    LIBRARY DESTINATION "lib/vst3/${T46_PRODUCT_NAME}.vst3/Contents/${T46_VST3_ARCH_DIR}"
    # A module is loaded, never run: no execute bits.
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(DIRECTORY "${T46_FACTORY_PRESETS_DIR}/"
    DESTINATION "${T46_INSTALL_SHARE}/Presets"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    FILES_MATCHING PATTERN "*.T46Preset")

install(FILES packaging/README.md packaging/copyright
    DESTINATION "${T46_INSTALL_DOC}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
