# The program is built from rooms, one folder and one object library each, so that every target
# links exactly the rooms it uses. Sources include each other by folder: "net/httptransfer.h",
# "records/tags.h". The including project sets morvane_root to the source tree's top.
function(morvane_add_room name)
    cmake_parse_arguments(arg "" "" "SOURCES;LINK" ${ARGN})
    add_library(morvane_${name} OBJECT ${arg_SOURCES})
    # The rooms end up in shared libraries.
    set_target_properties(morvane_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(morvane_${name} PUBLIC ${morvane_root}/app ${morvane_root})
    target_link_libraries(morvane_${name} PUBLIC morvane_compile_options ${arg_LINK})
endfunction()
