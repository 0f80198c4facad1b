# kelp_library(NAME SOURCES...) makes the static library of one folder of src/. Its headers
# are included as "<folder>/<header>.h" through an include root that holds that folder alone,
# so a library sees only its own headers and those of the libraries it links: an include
# against the one-way picture fails to build.
function(kelp_library name)
    add_library(${name} STATIC ${ARGN})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${PROJECT_BINARY_DIR}/include/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PRIVATE kelp_warnings)
endfunction()
