# SPDX-License-Identifier: MIT
# Builds one man page: scdoc SOURCE > OUTPUT, formats it with man to catch its warnings, and
# writes OUTPUT.gz (what is installed). Run with -DSCDOC= -DMAN= -DGZIP= -DSOURCE= -DOUTPUT=.
get_filename_component(name ${OUTPUT} NAME)

execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT}.tmp
                RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${SOURCE}: scdoc: ${error}")
endif()

# man at 80 columns, with groff's warnings on; any warning fails the page.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat
                        ${MAN} --warnings -E UTF-8 -l ${OUTPUT}.tmp
                OUTPUT_QUIET RESULT_VARIABLE failed ERROR_VARIABLE warnings)
if(failed OR NOT warnings STREQUAL "")
  file(REMOVE ${OUTPUT}.tmp)
  string(REPLACE "${OUTPUT}.tmp" "${name}" warnings "${warnings}")
  message(FATAL_ERROR "${SOURCE}: man warns about the page built from it:\n${warnings}")
endif()

file(RENAME ${OUTPUT}.tmp ${OUTPUT})
execute_process(COMMAND ${GZIP} -9nc INPUT_FILE ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${OUTPUT} failed")
endif()
