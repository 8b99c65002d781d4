# Every command-line text of ours has its Chinese translation: lupdate collects the texts of the
# sources into a copy of the translation file, and no text may come out unfinished.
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
