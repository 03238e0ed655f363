# Helpers shared by the build files.

# vn_area_library(<target> <dir> [EXCLUDE files...]): one static library from
# every source under <dir>.
function(vn_area_library target dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# vn_executable(<target> sources...): an executable whose allocations go
# through the engine's memory manager.
function(vn_executable target)
  add_executable(${target} ${ARGN} $<TARGET_OBJECTS:vn_memhooks>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
