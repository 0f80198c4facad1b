# Runs inside CPack after the install into the staging folder, on Linux: the stripped programs
# still carry the compilers' .comment and .note sections, which a Debian package leaves out.
# The programs are under bin/ (usr/bin/ in the Debian package's tree).
file(GLOB_RECURSE kelp_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER kelp_programs INCLUDE REGEX "/bin/[^/]+$")
foreach(program ${kelp_programs})
    execute_process(COMMAND ${CPACK_KELP_STRIP} --remove-section=.comment --remove-section=.note
                            ${program}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${CPACK_KELP_STRIP} failed on ${program}")
    endif()
endforeach()
