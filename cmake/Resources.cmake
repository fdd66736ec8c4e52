# Generated art and embedded fonts.
#
# t46_artgen (tools/artgen) is a host tool built in this project and run at build time: it draws
# every control filmstrip into the build tree. juce_add_binary_data then embeds those PNGs and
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

# Drawing 141-frame strips takes minutes once the code is instrumented, so a sanitizer build can
# take the strips a normal build already drew (for example -DT46_ART_FROM=$PWD/build/art).
set(T46_ART_FROM "" CACHE PATH "Folder of already drawn filmstrips to embed instead of drawing them")

set(T46_ART_DIR "${CMAKE_CURRENT_BINARY_DIR}/art")
set(T46_ART_FILES
    T46_knob_small1_141f.png
    T46_knob_small2_141f.png
    T46_knob_mid_141f.png
    T46_knob_big_141f.png
    T46_knob_small3_141f.png
    T46_knob_small4_141f.png
    T46_button_power_2f.png)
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

if(T46_ART_FROM)
    list(TRANSFORM T46_ART_FILES PREPEND "${T46_ART_FROM}/" OUTPUT_VARIABLE T46_ART_SOURCES)
    add_custom_command(OUTPUT ${T46_ART_PNGS}
        COMMAND "${CMAKE_COMMAND}" -E copy ${T46_ART_SOURCES} "${T46_ART_DIR}"
        DEPENDS ${T46_ART_SOURCES}
        COMMENT "Taking the control filmstrips from ${T46_ART_FROM}"
        VERBATIM)
else()
    add_executable(t46_artgen
        tools/artgen/ArtGen.cpp
        tools/artgen/ArtCanvas.cpp
        tools/artgen/KnobArt.cpp
        tools/artgen/SwitchArt.cpp)
    target_link_libraries(t46_artgen PRIVATE t46_juce juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    t46_warnings(t46_artgen)

    add_custom_command(OUTPUT ${T46_ART_PNGS}
        COMMAND t46_artgen "${T46_ART_DIR}"
        DEPENDS t46_artgen
        COMMENT "Drawing the control filmstrips"
        VERBATIM)
endif()

set(T46_INTER_DIR /usr/share/fonts/opentype/inter)
find_file(T46_INTER_REGULAR Inter-Regular.otf PATHS "${T46_INTER_DIR}" NO_DEFAULT_PATH REQUIRED)
find_file(T46_INTER_BOLD Inter-Bold.otf PATHS "${T46_INTER_DIR}" NO_DEFAULT_PATH REQUIRED)

juce_add_binary_data(t46_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${T46_ART_PNGS} "${T46_INTER_REGULAR}" "${T46_INTER_BOLD}")
set_target_properties(t46_resources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

# juce_add_binary_data's own command only depends on its list of inputs; make it wait for, and
# re-run after, the drawing of the art.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_t46_resources/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${T46_ART_PNGS} "${T46_INTER_REGULAR}" "${T46_INTER_BOLD}")

target_link_libraries(t46_core PUBLIC t46_resources)
