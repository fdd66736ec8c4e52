# Generated art and embedded fonts.
#
# t46_artgen (tools/artgen) is a host tool built in this project and run at build time: it draws
# every image of the art manifest into the build tree. juce_add_binary_data then embeds those PNGs and
# Debian's Inter fonts into t46_resources (namespace BinaryData, header "BinaryData.h"), which
# t46_core links. Resource names follow the file names: "T46_knob_big_141f.png" becomes
# BinaryData::T46_knob_big_141f_png.

if(T46_REUSE_BUILD)
    # Art, fonts and their lookup, exactly as the normal tree embedded them (see JuceModules.cmake).
    add_library(t46_resources STATIC IMPORTED)
    set_target_properties(t46_resources PROPERTIES
        IMPORTED_LOCATION "${T46_REUSE_BUILD}/libt46_resources.a"
        INTERFACE_INCLUDE_DIRECTORIES "${T46_REUSE_BUILD}/juce_binarydata_t46_resources/JuceLibraryCode")
    target_link_libraries(t46_core PUBLIC t46_resources)
    return()
endif()

# Drawing the art takes minutes once the code is instrumented, so a sanitizer build can take the
# images a normal build already drew (for example -DT46_ART_FROM=$PWD/build/art).
set(T46_ART_FROM "" CACHE PATH "Folder of already drawn art to embed instead of drawing it")

set(T46_ART_DIR "${CMAKE_CURRENT_BINARY_DIR}/art")

# The images come from the one art manifest: each "ART (resource, ...)" row names a resource whose
# PNG is the resource name with its final "_png" turned into ".png".
set(T46_ART_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/source/ui/controls/ArtManifest.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${T46_ART_MANIFEST}")
file(READ "${T46_ART_MANIFEST}" T46_ART_MANIFEST_TEXT)
string(REGEX MATCHALL "\n[ \t]*ART \\([A-Za-z0-9_]+_png," T46_ART_ROWS "${T46_ART_MANIFEST_TEXT}")
set(T46_ART_FILES "")
foreach(row IN LISTS T46_ART_ROWS)
    string(REGEX REPLACE "^.*ART \\(([A-Za-z0-9_]+)_png,$" "\\1.png" file "${row}")
    list(APPEND T46_ART_FILES "${file}")
endforeach()
list(LENGTH T46_ART_FILES T46_ART_COUNT)
if(T46_ART_COUNT EQUAL 0)
    message(FATAL_ERROR "No images found in ${T46_ART_MANIFEST}")
endif()
list(TRANSFORM T46_ART_FILES PREPEND "${T46_ART_DIR}/" OUTPUT_VARIABLE T46_ART_PNGS)

# juce_add_binary_data insists that its inputs exist when CMake configures. Empty stand-ins are
# laid down on the first configure; they are older than the generator, so the first build
# redraws them before anything embeds them.
file(MAKE_DIRECTORY "${T46_ART_DIR}")
foreach(png IN LISTS T46_ART_PNGS)
    if(NOT EXISTS "${png}")
        file(TOUCH "${png}")
    endif()
endforeach()

# Debian's Inter: the window embeds three faces; the generator engraves with them and its
# display cuts.
set(T46_INTER_DIR /usr/share/fonts/opentype/inter)

if(T46_ART_FROM)
    list(TRANSFORM T46_ART_FILES PREPEND "${T46_ART_FROM}/" OUTPUT_VARIABLE T46_ART_SOURCES)
    add_custom_command(OUTPUT ${T46_ART_PNGS}
        COMMAND "${CMAKE_COMMAND}" -E copy ${T46_ART_SOURCES} "${T46_ART_DIR}"
        DEPENDS ${T46_ART_SOURCES}
        COMMENT "Taking the window's art from ${T46_ART_FROM}"
        VERBATIM)
else()
    file(GLOB T46_ARTGEN_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/artgen/*.cpp")
    list(FILTER T46_ARTGEN_SOURCES EXCLUDE REGEX "/ArtPreview\\.cpp$")
    # The canvas, the knob painter and the colour table are the window's own: the generator compiles
    # the same files the plug-in does (t46_core needs the generated art, so the generator cannot
    # link it).
    set(T46_SHARED_ART_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/source/ui/art/KnobPainting.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/source/ui/art/SupersampledCanvas.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/source/ui/controls/Palette.cpp")
    add_executable(t46_artgen ${T46_ARTGEN_SOURCES} ${T46_SHARED_ART_SOURCES})
    # The generator reads the art manifest from the plug-in's sources.
    target_include_directories(t46_artgen PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/source")
    target_link_libraries(t46_artgen PRIVATE t46_juce juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    t46_warnings(t46_artgen)

    # Composes the drawn art as the window shows it, for review (not run by the build).
    add_executable(t46_artpreview tools/artgen/ArtPreview.cpp ${T46_SHARED_ART_SOURCES})
    target_include_directories(t46_artpreview PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/source")
    target_link_libraries(t46_artpreview PRIVATE t46_juce juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    t46_warnings(t46_artpreview)

    add_custom_command(OUTPUT ${T46_ART_PNGS}
        COMMAND t46_artgen "${T46_ART_DIR}" "${T46_INTER_DIR}"
        DEPENDS t46_artgen
        COMMENT "Drawing the window's art"
        VERBATIM)
endif()

find_file(T46_INTER_REGULAR Inter-Regular.otf PATHS "${T46_INTER_DIR}" NO_DEFAULT_PATH REQUIRED)
find_file(T46_INTER_BOLD Inter-Bold.otf PATHS "${T46_INTER_DIR}" NO_DEFAULT_PATH REQUIRED)
find_file(T46_INTER_BOLD_ITALIC Inter-BoldItalic.otf PATHS "${T46_INTER_DIR}" NO_DEFAULT_PATH REQUIRED)
set(T46_FONTS "${T46_INTER_REGULAR}" "${T46_INTER_BOLD}" "${T46_INTER_BOLD_ITALIC}")

juce_add_binary_data(t46_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${T46_ART_PNGS} ${T46_FONTS})
set_target_properties(t46_resources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

# juce_add_binary_data's own command only depends on its list of inputs; make it wait for, and
# re-run after, the drawing of the art.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_t46_resources/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${T46_ART_PNGS} ${T46_FONTS})

target_link_libraries(t46_core PUBLIC t46_resources)
