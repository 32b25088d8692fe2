# Helpers shared by every area.

# zelvo_library(<name> [DEPS targets...])
# One static library from every .cpp below the calling folder.
function(zelvo_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()

# zelvo_test(<area> [DEPS targets...])
# One GoogleTest executable test_<area> from every .cpp below the calling folder, registered in CTest.
function(zelvo_test area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
