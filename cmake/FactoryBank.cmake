# The factory bank: tools/factory/FactoryPresets.txt is the one source; t46_factory_bank writes it
# with the plug-in's own preset writer into ${T46_FACTORY_PRESETS_DIR} at every build where the
# table or the writer changed, so the files always carry the current preset format. The same tool
# measures the bank (`t46_factory_bank measure tools/factory/FactoryPresets.txt`).
add_executable(t46_factory_bank
    tools/factory/FactoryBank.cpp
    tools/factory/FactoryTable.cpp
    tools/factory/SoundMeasure.cpp)
target_include_directories(t46_factory_bank PRIVATE "${PROJECT_SOURCE_DIR}/tools" "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(t46_factory_bank PRIVATE t46_core)
t46_warnings(t46_factory_bank)

set(T46_FACTORY_TABLE "${PROJECT_SOURCE_DIR}/tools/factory/FactoryPresets.txt")
set(T46_FACTORY_PRESETS_DIR "${CMAKE_BINARY_DIR}/factory/Presets")
set(T46_FACTORY_STAMP "${CMAKE_BINARY_DIR}/factory/presets.stamp")
add_custom_command(
    OUTPUT "${T46_FACTORY_STAMP}"
    COMMAND t46_factory_bank write "${T46_FACTORY_TABLE}" "${T46_FACTORY_PRESETS_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${T46_FACTORY_STAMP}"
    DEPENDS t46_factory_bank "${T46_FACTORY_TABLE}"
    COMMENT "Writing the factory presets"
    VERBATIM)
add_custom_target(t46_factory_presets ALL DEPENDS "${T46_FACTORY_STAMP}")
