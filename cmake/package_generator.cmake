# Read by cpack for each generator: the archive holds the program alone, under the name it
# had before the Python module.
if(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL kelp)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_ARCHIVE_KELP_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
endif()
