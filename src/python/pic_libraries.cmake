# kelp_pic_copy(LIB) makes LIB_pic: LIB's sources built again position-independent, for the
# extension (a shared object), so that the program's own libraries stay as they are.
function(kelp_pic_copy lib)
    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    set(absolute "")
    foreach(source ${sources})
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
        list(APPEND absolute ${path})
    endforeach()
    add_library(${lib}_pic STATIC ${absolute})
    target_include_directories(${lib}_pic PUBLIC
        $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    set_target_properties(${lib}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${lib}_pic PRIVATE kelp_warnings)
endfunction()
