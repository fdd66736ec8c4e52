# The tone circuit's model data: tools/ModelTableGenerator.cpp designs the constants (it runs the
# circuit model itself for its fits and level matches) and writes the ModelConstantTable block as a
# C++ byte array, which t46_core embeds. Regenerated whenever the generator or the model changes.
add_executable(t46_model_table_gen
    tools/ModelTableGenerator.cpp
    source/engine/ToneCircuit.cpp
    source/engine/HalfBandFir.cpp
    source/engine/ModelConstantTable.cpp)
target_include_directories(t46_model_table_gen PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/source")
t46_warnings(t46_model_table_gen)

# The AMP path's two response tables are simulated with the power stage and the loudspeaker
# network themselves (tools/AmpResponseTables.cpp).
target_sources(t46_model_table_gen PRIVATE
    tools/AmpResponseTables.cpp
    source/engine/ValveStage.cpp
    source/engine/ValveLaws.cpp
    source/engine/NetworkModel.cpp
    source/engine/AmpPath.cpp)

set(T46_MODEL_TABLE_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/EmbeddedModelTable.cpp")
add_custom_command(
    OUTPUT "${T46_MODEL_TABLE_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
    COMMAND t46_model_table_gen "${T46_MODEL_TABLE_SOURCE}"
    DEPENDS t46_model_table_gen
    COMMENT "Designing the tone circuit's model table"
    VERBATIM)
target_sources(t46_core PRIVATE "${T46_MODEL_TABLE_SOURCE}")
