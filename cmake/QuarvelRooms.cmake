# The rooms of the source tree: each folder under src/ is a library of its own that may use
# only the rooms it names. Every room shares one include root (src/), so the compiler alone
# would let any file include any header; quarvel_room() therefore reads the includes of every
# file in the room when CMake configures, and stops with an error at an include of a room that
# is not named. A room whose headers include another's links it PUBLIC, else PRIVATE.

set(QUARVEL_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)

# The rooms that the files in the current folder include, checked against `allowed`; the
# rooms included by headers go to `public_out`, those included only by sources to
# `private_out`.
function(quarvel_check_room_includes room allowed public_out private_out)
    file(GLOB files ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(public)
    set(private)
    foreach(path IN LISTS files)
        file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z0-9_]+)/.*$" "\\1" used
                                 "${line}")
            if(used STREQUAL room)
                continue()
            endif()
            if(NOT used IN_LIST allowed)
                file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${path})
                string(STRIP "${line}" line)
                string(REPLACE ";" ", " named "${allowed}")
                message(FATAL_ERROR
                    "${shown}: ${line}\n"
                    "The room ${room}/ may use only: ${named}. Move the code to the room it "
                    "belongs in, or pass what it needs in through a room it may use.")
            endif()
            if(path MATCHES "\\.h$")
                list(APPEND public ${used})
            else()
                list(APPEND private ${used})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES public)
    list(REMOVE_DUPLICATES private)
    if(public AND private)
        list(REMOVE_ITEM private ${public})
    endif()
    set(${public_out} ${public} PARENT_SCOPE)
    set(${private_out} ${private} PARENT_SCOPE)
endfunction()

# quarvel_room(<room> SOURCES <file>... [USES <room>...]): the library quarvel_<room> from the
# given sources of src/<room>/, linking the rooms it uses.
function(quarvel_room room)
    cmake_parse_arguments(ROOM "" "" "SOURCES;USES" ${ARGN})
    quarvel_check_room_includes(${room} "${ROOM_USES}" public private)
    add_library(quarvel_${room} STATIC ${ROOM_SOURCES})
    target_include_directories(quarvel_${room} PUBLIC ${QUARVEL_SOURCE_ROOT})
    foreach(used IN LISTS public)
        target_link_libraries(quarvel_${room} PUBLIC quarvel_${used})
    endforeach()
    foreach(used IN LISTS private)
        target_link_libraries(quarvel_${room} PRIVATE quarvel_${used})
    endforeach()
endfunction()
