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

# Debian wants a changelog and the copyright beside every package's documents: the
# program's changelog under the module's package name.
set(kelp_python_changelog ${PROJECT_BINARY_DIR}/python3-kelp/changelog)
add_custom_command(OUTPUT ${kelp_python_changelog}
                   COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           -DOUT=${kelp_python_changelog} -DPACKAGE=python3-kelp
                           -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
                           -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
                   DEPENDS CHANGELOG.md cmake/debian_changelog.cmake VERBATIM)
if(KELP_GZIP)
    add_custom_command(OUTPUT ${kelp_python_changelog}.gz
                       COMMAND ${KELP_GZIP} -9n -c ${kelp_python_changelog} >
                               ${kelp_python_changelog}.gz
                       DEPENDS ${kelp_python_changelog} VERBATIM)
    set(kelp_python_changelog ${kelp_python_changelog}.gz)
endif()
add_custom_target(kelp_python_changelog ALL DEPENDS ${kelp_python_changelog})
install(FILES ${kelp_python_changelog} DESTINATION share/doc/python3-kelp COMPONENT python)
install(FILES LICENSE DESTINATION share/doc/python3-kelp RENAME copyright COMPONENT python)
