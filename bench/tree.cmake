# SPDX-License-Identifier: GPL-3.0-or-later
# The tree control at scale: insertion, layout, painting, scrolling and deletion of 10,000 items.
if(TARGET torvelin_controls)
  add_executable(tree_bench ${CMAKE_CURRENT_SOURCE_DIR}/tree_bench.cpp)
  target_link_libraries(tree_bench PRIVATE torvelin_controls benchmark::benchmark)
endif()
