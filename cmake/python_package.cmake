# The Debian packages as components: kelp (the program, as without the module) and
# python3-kelp (the module). The archive keeps the program alone.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kelp python)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_generator.cmake)
set(CPACK_DEBIAN_KELP_PACKAGE_NAME kelp)
# A component's description is its own variable; the program's stays the project's.
set(CPACK_DEBIAN_KELP_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kelp)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}.99), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pandas")
# The summary line is the project's; this is the rest of the description.
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "The Python 3 module: a MetaStock directory read into a pandas DataFrame
or a dict of numpy arrays, with the same securities, rows, values, warnings
and errors as the kelp program.")

# Debian wants a changelog and the copyright beside every package's documents.
find_program(KELP_GZIP gzip)
set(kelp_python_changelog ${PROJECT_BINARY_DIR}/python3-kelp.changelog)
string(TIMESTAMP kelp_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(WRITE ${kelp_python_changelog}
     "python3-kelp (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * The Python module of kelp ${PROJECT_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${kelp_changelog_date}\n")
add_custom_command(OUTPUT ${kelp_python_changelog}.gz
                   COMMAND ${KELP_GZIP} -9n -c ${kelp_python_changelog} > ${kelp_python_changelog}.gz
                   DEPENDS ${kelp_python_changelog} VERBATIM)
add_custom_target(kelp_python_changelog ALL DEPENDS ${kelp_python_changelog}.gz)
install(FILES ${kelp_python_changelog}.gz DESTINATION share/doc/python3-kelp
        RENAME changelog.gz COMPONENT python)
install(FILES LICENSE DESTINATION share/doc/python3-kelp RENAME copyright COMPONENT python)
