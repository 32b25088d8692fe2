# Helpers shared by every area.

# zelvo_library(<name> [DEPS targets...])
# One static library from every .cpp below the calling folder.
# Subfolders with a CMakeLists.txt of their own are separate targets and are skipped; EXCLUDE names
# files (relative to the folder) that belong elsewhere. A folder without sources gives an INTERFACE
# library. Static libraries of two areas may depend on each other; CMake repeats them at link time.
function(zelvo_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  zelvo_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} "*.cpp;*.c" "${A_EXCLUDE}")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
  endif()
endfunction()

# zelvo_sources(<out> <dir> <patterns> <exclude>): sources below dir, skipping subfolders that
# are targets of their own.
function(zelvo_sources out dir patterns exclude)
  set(globs)
  foreach(p IN LISTS patterns)
    list(APPEND globs ${dir}/${p})
  endforeach()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${globs})
  file(GLOB_RECURSE own CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(result)
  foreach(f IN LISTS all)
    set(skip FALSE)
    foreach(cm IN LISTS own)
      get_filename_component(sub ${cm} DIRECTORY)
      string(FIND "${f}" "${sub}/" pos)
      if(pos EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    file(RELATIVE_PATH rel ${dir} ${f})
    if(rel IN_LIST exclude)
      set(skip TRUE)
    endif()
    if(NOT skip)
      list(APPEND result ${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# zelvo_test(<area> [DEPS targets...])
# One GoogleTest executable test_<area> from every .cpp below the calling folder, registered in CTest.
function(zelvo_test area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  zelvo_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} "*.cpp" "")
  if(NOT srcs)
    return()
  endif()
  set(exe test_${area})
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${A_DEPS} zelvo_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${area} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${area} PROPERTIES
    ENVIRONMENT "ZELVO_TEST_BIN=${CMAKE_BINARY_DIR};ZELVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT 900)
endfunction()

# Adds every direct subfolder of the calling folder that has its own CMakeLists.txt, in name order.
# Libraries that depend on each other are linked by target name, so the order does not matter.
function(zelvo_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
