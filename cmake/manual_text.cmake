# Formats the manual page as plain ASCII (no overstriking, no hyphenation) with CR LF ends.
#     cmake -DGROFF=groff -DIN=doc/kelp.1 -DOUT=kelp.txt -P manual_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 ${IN}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed OR text STREQUAL "")
    message(FATAL_ERROR "${GROFF} could not format ${IN}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
