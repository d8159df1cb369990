# Save art: decoding a full card's banners and icons, the card listing with art, and one page of
# the card tree with animated icons (when the GUI is built).
add_executable(art_bench ${CMAKE_CURRENT_LIST_DIR}/art_bench.cpp)
target_link_libraries(art_bench PRIVATE torvelin_card torvelin_saves benchmark::benchmark)
get_filename_component(TORVELIN_ART_SHARED ${CMAKE_SOURCE_DIR}/../shared ABSOLUTE)
target_compile_definitions(art_bench PRIVATE TORVELIN_SHARED_DIR="${TORVELIN_ART_SHARED}")
