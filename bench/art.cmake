# SPDX-License-Identifier: GPL-3.0-or-later
# Save art: decoding a full card's banners and icons, the card listing with art, and one page of
# the card tree with animated icons against the same page with the skin's picture (GUI builds).
add_executable(art_bench ${CMAKE_CURRENT_LIST_DIR}/art_bench.cpp)
target_link_libraries(art_bench PRIVATE torvelin_card torvelin_saves benchmark::benchmark)
get_filename_component(TORVELIN_ART_SHARED ${CMAKE_SOURCE_DIR}/../shared ABSOLUTE)
target_compile_definitions(art_bench PRIVATE TORVELIN_SHARED_DIR="${TORVELIN_ART_SHARED}")
if(TARGET torvelin_app)
  target_link_libraries(art_bench PRIVATE torvelin_app)
  target_compile_definitions(art_bench PRIVATE TORVELIN_ART_BENCH_GUI=1)
endif()
