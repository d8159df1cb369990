# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the sample card image: an adapter-sized card, formatted, with three saves converted
# from small generated files. Run as cmake -DCLI=... -DOUT=... -DWORK=... -P MakeSampleCard.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/notes.txt" "Torvelin sample card\nThree small files, converted to saves.\n")
file(WRITE "${WORK}/high-scores.csv" "name,score\nann,9120\nbo,8840\ncy,7005\n")
file(WRITE "${WORK}/settings.ini" "[display]\nlanguage=en\nsound=stereo\n")
set(card "${WORK}/sample-card.raw")
execute_process(COMMAND "${CLI}" format "${card}" --size 8192000 RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "torvelin-cli format failed: ${rc}")
endif()
execute_process(COMMAND "${CLI}" import "${card}" "${WORK}/notes.txt" "${WORK}/high-scores.csv"
                        "${WORK}/settings.ini" --convert
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "torvelin-cli import failed: ${rc}")
endif()
file(RENAME "${card}" "${OUT}")
file(REMOVE_RECURSE "${WORK}")
