# kalvar_glob(<var> <dir>): the .cpp files of one folder (not its sub-folders).
function(kalvar_glob var dir)
  file(GLOB _files CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${_files} PARENT_SCOPE)
endfunction()

# kalvar_logic_library(<name> <dir> [LIBS ...]): a static library of a folder's logic
# modules; nothing is built while the folder has no sources yet.
function(kalvar_logic_library name dir)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  kalvar_glob(_src ${dir})
  if(_src)
    add_library(${name} STATIC ${_src})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(_src)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# kalvar_tests(<dir> LIBS ...): one test program per <dir>/*_test.cpp, named
# test_<folder>_<module>, registered with CTest test by test.
function(kalvar_tests dir)
  cmake_parse_arguments(A "" "PREFIX" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    string(REGEX REPLACE "_test$" "" _n ${_n})
    set(_exe test_${A_PREFIX}_${_n})
    add_executable(${_exe} ${_t})
    target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${_exe} PRIVATE ${A_LIBS} kalvar_testsupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KALVAR_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      TIMEOUT 300)
  endforeach()
endfunction()
