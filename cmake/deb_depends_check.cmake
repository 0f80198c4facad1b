# Runs inside CPack before the Debian package is made. dpkg-shlibdeps names the package of
# each library the program loads; for an i386 program on an amd64 machine it takes the biarch
# copies (lib32stdc++6 and so on, which an i386 system does not have) unless the i386
# libraries of the multiarch packages are installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "i386")
    return()
endif()
foreach(library libc6 libgcc-s1 libstdc++6)
    execute_process(COMMAND dpkg-query -W -f=\${db:Status-Abbrev} ${library}:i386
                    OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status MATCHES "^ii")
        message(FATAL_ERROR "the i386 package's dependencies are read from the i386 libraries: "
                            "install ${library}:i386 (dpkg --add-architecture i386 first)")
    endif()
endforeach()
