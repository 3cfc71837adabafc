# jorv_page_files(TARGET): builds the page with npm into the build folder and embeds it,
# with the window icon, into a static library TARGET that defines page_files() and
# window_icon_rgba().
function(jorv_page_files target)
  set(web ${PROJECT_SOURCE_DIR}/web)
  set(dist ${CMAKE_BINARY_DIR}/web/dist)
  set(stamp ${CMAKE_BINARY_DIR}/web/dist.stamp)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/page_files.cpp)
  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS ${web}/src/* ${web}/public/*)
  find_program(NPM npm REQUIRED)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E env JORV_WEBSITE_ORIGIN=${JORV_WEBSITE_ORIGIN}
            ${NPM} run --silent build -- --outDir ${dist} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${web}
    DEPENDS ${web_sources} ${web}/index.html ${web}/package.json ${web}/package-lock.json ${web}/vite.config.ts
            ${web}/tsconfig.json
    COMMENT "Building the page"
    VERBATIM)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND asset-embedder ${generated} ${dist} ${PROJECT_SOURCE_DIR}/icons/icon.png
    DEPENDS asset-embedder ${stamp} ${PROJECT_SOURCE_DIR}/icons/icon.png
    COMMENT "Embedding the page files"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC jorv_shell_api)
endfunction()
