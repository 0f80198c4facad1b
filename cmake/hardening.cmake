# Hardening of the Linux programs, as Debian builds its own packages: fortified C library
# calls (they need the optimiser, so not in Debug builds, and the sanitizers bring their
# own checks) and a read-only relocation table bound at start-up. The output stays the same.
# kelp_warnings is taken by every target of the build, so the flags travel with it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()
if(NOT KELP_SANITIZE)
    # Some compilers define their own level: -U first, so there is one definition.
    target_compile_options(kelp_warnings INTERFACE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endif()
target_link_options(kelp_warnings INTERFACE LINKER:-z,relro,-z,now)
