# SPDX-License-Identifier: GPL-3.0-or-later
# bench/pc_bench: scanning, listing and the PC browser fill of a large Saves folder against reading
# each file once; sorting names.
add_executable(pc_bench ${CMAKE_CURRENT_LIST_DIR}/pc_bench.cpp)
target_link_libraries(pc_bench PRIVATE torvelin_app torvelin_cli_commands torvelin_saves benchmark::benchmark)
