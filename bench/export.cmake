# SPDX-License-Identifier: GPL-3.0-or-later
# bench/export_bench: export --all of a full card as a whole process against cp of the same files.
add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp)
target_link_libraries(export_bench PRIVATE benchmark::benchmark)
target_include_directories(export_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(export_bench PRIVATE TORVELIN_CLI_PATH="$<TARGET_FILE:torvelin-cli>")
add_dependencies(export_bench torvelin-cli)
