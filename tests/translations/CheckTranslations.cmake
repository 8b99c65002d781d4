# Every command-line text of ours has its Chinese translation: lupdate collects the texts of the
# sources into a copy of the translation file, and no text may come out unfinished. lupdate cannot
# see a text given straight to a helper that fills in arguments (TrFill, Say, PackSay): such a text
# must be marked with QT_TRANSLATE_NOOP, or it would stay English unnoticed.
#   cmake -D LUPDATE=... -D SOURCE_DIR=... -D WORK_DIR=... -P CheckTranslations.cmake
file(MAKE_DIRECTORY ${WORK_DIR})
set(ts ${WORK_DIR}/starsail_zh_CN.ts)
file(COPY_FILE ${SOURCE_DIR}/translations/starsail_zh_CN.ts ${ts})
execute_process(
  COMMAND ${LUPDATE} -silent -no-obsolete -tr-function-alias translate+=Tr,translate+=TrStd
          ${SOURCE_DIR}/src ${SOURCE_DIR}/tools -ts ${ts}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc})")
endif()
file(READ ${ts} content)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" missing "${content}")
list(LENGTH missing count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} text(s) without a Chinese translation (run lupdate as CMakeLists.txt says, "
                      "then translate them in translations/starsail_zh_CN.ts):\n${missing}")
endif()

file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h)
set(unmarked "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "(TrFill\\(\"[^\"]*\", *|[^A-Za-z_]Say\\(|PackSay\\()\"")
  foreach(line ${lines})
    string(APPEND unmarked "${source}: ${line}\n")
  endforeach()
endforeach()
if(NOT unmarked STREQUAL "")
  message(FATAL_ERROR "text(s) that lupdate cannot see (mark them with QT_TRANSLATE_NOOP):\n${unmarked}")
endif()
