# AUTOMOC keeps its own record of a target's headers; when the glob brings
# in a new file, that record can go stale and a fresh Q_OBJECT header is
# never moc'ed (undefined vtable or signal at link time). Forget the
# record whenever the target's file list changes.
function(zorvik_refresh_autogen name files)
  string(SHA1 digest "${files}")
  if(DEFINED ZORVIK_FILES_${name} AND NOT "${ZORVIK_FILES_${name}}" STREQUAL "${digest}")
    file(REMOVE_RECURSE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen")
  endif()
  set(ZORVIK_FILES_${name} "${digest}" CACHE INTERNAL "")
endfunction()

# One static library per source folder. Sources are picked up by glob so
# adding a file needs no build-file edit; EXCLUDE names sub-folders that
# are libraries of their own.
function(zorvik_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(has_code OFF)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.(cpp|c)$")
      set(has_code ON)
    endif()
  endforeach()
  if(has_code)
    zorvik_refresh_autogen(${name} "${srcs}")
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder (recursive). MAIN is "plain"
# (gtest's own main), "qt" (a QApplication on the offscreen platform
# unless QT_QPA_PLATFORM says otherwise) or "x11" (a QApplication on the
# display's X server, for tests that drive windows with xdotool) or
# "x11scaled" (the same at scale 2). SERIAL runs each of its tests
# alone, for checks that measure the machine (CPU use, timings).
function(zorvik_test name)
  cmake_parse_arguments(ARG "SERIAL" "MAIN;DIR" "DEPS;EXCLUDE" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  zorvik_refresh_autogen(${name} "${srcs}")
  add_executable(${name} ${srcs})
  if(ARG_MAIN STREQUAL "qt")
    target_link_libraries(${name} PRIVATE zorvik_test_main_qt)
  elseif(ARG_MAIN STREQUAL "x11")
    target_link_libraries(${name} PRIVATE zorvik_test_main_x11)
  elseif(ARG_MAIN STREQUAL "x11scaled")
    target_link_libraries(${name} PRIVATE zorvik_test_main_x11_scaled)
  elseif(ARG_MAIN STREQUAL "wayland")
    target_link_libraries(${name} PRIVATE zorvik_test_main_wayland)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE zorvik_test_support GTest::gtest GTest::gmock ${ARG_DEPS})
  # The tests' own code is compiled lightly optimised: the tests, over half
  # of what a fresh build compiles, then build in about half the time. Not
  # -O0: the inline functions the tests share with the libraries (JSON,
  # containers, Qt's) are linked once, often from the test's own objects, so
  # unoptimised copies would slow the code under test several times over.
  target_compile_options(${name} PRIVATE -Og)
  target_compile_definitions(${name} PRIVATE
    ZORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZORVIK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZORVIK_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${serial})
endfunction()
