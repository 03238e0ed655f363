# Helpers shared by the build files.

# Clang leaves the sized delete operators out unless asked; g++ has them in
# C++14 and later. The engine's allocation hooks define both forms.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()

# Unity builds: every library and test program compiles its sources in
# batches, one translation unit per batch, so that shared headers (the value
# model, GoogleTest) are parsed once per batch instead of once per file.
# Batches never cross a folder, and sources that a glob picks up join a batch
# by themselves. Switch off with -DCMAKE_UNITY_BUILD=OFF (every file then
# builds on its own, which also checks that each one includes what it uses).
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
set(VN_UNITY_BATCH_SIZE 8 CACHE STRING
    "Most source files of one folder compiled together in a unity build")

# vn_unity_batches(<target>): puts the target's C and C++ sources into unity
# batches of at most VN_UNITY_BATCH_SIZE files from one folder. A source marked
# SKIP_UNITY_BUILD_INCLUSION keeps its own translation unit.
function(vn_unity_batches target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(dirs "")
  foreach(src ${srcs})
    if(NOT src MATCHES "\\.(cpp|c)$" OR src MATCHES "^\\$<")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    get_filename_component(dir ${src} ABSOLUTE)
    get_filename_component(dir ${dir} DIRECTORY)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
      set(batch_${key} 0)
      list(APPEND dirs ${key})
    endif()
    if(count_${key} EQUAL VN_UNITY_BATCH_SIZE)
      set(count_${key} 0)
      math(EXPR batch_${key} "${batch_${key}} + 1")
    endif()
    math(EXPR count_${key} "${count_${key}} + 1")
    # The group name is unique to the target: a source shared by two targets
    # would otherwise carry one target's group into the other.
    set_property(SOURCE ${src} TARGET_DIRECTORY ${target}
                 PROPERTY UNITY_GROUP "${target}_${key}_${batch_${key}}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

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
  vn_unity_batches(${target})
endfunction()

# vn_executable(<target> sources...): an executable whose allocations go
# through the engine's memory manager. Its own sources are unity-batched too.
function(vn_executable target)
  add_executable(${target} ${ARGN} $<TARGET_OBJECTS:vn_memhooks>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  vn_unity_batches(${target})
endfunction()
