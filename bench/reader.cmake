# SPDX-License-Identifier: GPL-3.0-or-later
# The reader over the simulated adapter: a whole-medium read, the same read through the card
# browser path with the progress bar, and a sector written through.
add_executable(reader_bench ${CMAKE_CURRENT_LIST_DIR}/reader_bench.cpp)
target_link_libraries(reader_bench PRIVATE torvelin_app benchmark::benchmark)
