# Windows 10 1809 and later: the rename with POSIX semantics and the like.
add_compile_definitions(_WIN32_WINNT=0x0A000006 WINVER=0x0A00)

# What the Windows build takes from the Debian host: nlohmann/json's headers (header-only;
# copied, since the host's include folder must not be searched by the cross compiler) and
# GoogleTest built from Debian's source package with the cross compiler.
find_path(JORV_HOST_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${JORV_HOST_NLOHMANN_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

if(BUILD_TESTING)
  find_path(JORV_GOOGLETEST_SOURCE CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own CMake files name the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(${JORV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Wine runs the test programs, in a prefix of their own that the test run makes first
  # and removes last.
  set(JORV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  add_test(NAME windows_wine_prefix_create COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-wine.sh --create ${JORV_WINE_PREFIX})
  add_test(NAME windows_wine_prefix_remove COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-wine.sh --remove ${JORV_WINE_PREFIX})
  set_tests_properties(windows_wine_prefix_create PROPERTIES FIXTURES_SETUP wine_prefix LABELS windows TIMEOUT 300)
  set_tests_properties(windows_wine_prefix_remove PROPERTIES FIXTURES_CLEANUP wine_prefix LABELS windows)
endif()

# jorv_wine_gtest(NAME SOURCES... LIBS... [LABELS...]): a GoogleTest program run as one
# ctest test under wine64 in the build's Wine prefix (label "windows").
function(jorv_wine_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main jorv_warnings)
  add_test(NAME windows_${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-wine.sh $<TARGET_FILE:${name}>)
  set_tests_properties(windows_${name} PROPERTIES LABELS "windows;${ARG_LABELS}" FIXTURES_REQUIRED wine_prefix
                       ENVIRONMENT "WINEPREFIX=${JORV_WINE_PREFIX}" TIMEOUT 600)
endfunction()
