# SPDX-License-Identifier: GPL-3.0-or-later
# bench/pc_memory_bench: the memory each save costs in the filled and shown PC browser with
# 100,000 saves, and the time to the shown browser against the scan of the folder.
add_executable(pc_memory_bench ${CMAKE_CURRENT_LIST_DIR}/pc_memory_bench.cpp)
target_link_libraries(pc_memory_bench PRIVATE torvelin_app torvelin_saves)
