# Applied to every target of ours through jorv_warnings.
add_library(jorv_warnings INTERFACE)
target_compile_options(jorv_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(JORV_WERROR)
  target_compile_options(jorv_warnings INTERFACE -Werror)
endif()
if(JORV_SANITIZE)
  target_compile_options(jorv_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(jorv_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(JORV_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets link the fuzzer's own main.
  target_compile_options(jorv_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(jorv_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
endif()

# jorv_library(NAME [PUBLIC deps] [PRIVATE deps] [EXTRA_GLOB patterns] [EXCLUDE regex]): one static library per folder, its sources globbed
# so that adding a file needs no edit here.
function(jorv_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PUBLIC;PRIVATE;EXTRA_GLOB" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${ARG_EXTRA_GLOB})
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT srcs)
    # A library whose sources have not been written yet still configures.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE jorv_warnings ${ARG_PRIVATE})
endfunction()

# jorv_gtest(NAME SOURCES... LIBS...): a GoogleTest program registered with ctest.
function(jorv_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main jorv_warnings)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(jorv_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
