# SPDX-License-Identifier: GPL-3.0-or-later
# Card file system: open and list a full card, checksums, add, delete, format, conversion.
add_executable(card_bench ${CMAKE_CURRENT_LIST_DIR}/card_bench.cpp)
target_link_libraries(card_bench PRIVATE torvelin_card torvelin_saves benchmark::benchmark)
