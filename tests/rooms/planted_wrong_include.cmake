# Plants a file in a room that includes a room it may not use, and runs the room check on it:
# the check must stop the configure (this script fails) and name the file and the rule.
#   cmake -DQUARVEL_SOURCE=<repository> -DWORK=<empty folder> -P planted_wrong_include.cmake
cmake_minimum_required(VERSION 3.21)
set(PROJECT_SOURCE_DIR ${QUARVEL_SOURCE})
include(${QUARVEL_SOURCE}/cmake/QuarvelRooms.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/archive)
file(WRITE ${WORK}/archive/runs_index.cpp
     "#include \"archive/runs_index.h\"\n#include \"run/run_record.h\"\n"
     "#include \"session/measurement.h\"\n")
set(CMAKE_CURRENT_SOURCE_DIR ${WORK}/archive)
quarvel_check_room_includes(archive "run;platform" public private)
message(STATUS "the planted include passed the check")
