# SPDX-License-Identifier: GPL-3.0-or-later
# Keeping a card state beside a plain copy to the same disk; a restore through the simulated
# adapter beside ReadAll.
add_executable(history_bench ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp)
target_link_libraries(history_bench PRIVATE torvelin_history torvelin_reader torvelin_card benchmark::benchmark)
