# The web bundle: `node web/build.mjs` writes every page file gzip-compressed plus a manifest,
# then cmake/embed_assets.cmake turns the manifest into a C++ source that links the files in
# with `.incbin` (the compiler never parses the bytes, so this stays fast).

# node is searched afresh at each configure rather than kept from the first: where the system's
# is too old, scripts/deps installs the pinned one in tools/node later (see scripts/node-path.sh),
# and a build folder must not go on with the old one. That one, once installed, comes first.
file(GLOB pinned_node_bin ${CMAKE_SOURCE_DIR}/tools/node/node_modules/node-linux-*/bin)
unset(NODE_EXECUTABLE CACHE)
find_program(NODE_EXECUTABLE node HINTS ${pinned_node_bin} REQUIRED)
find_program(NPM_EXECUTABLE npm)

set(QUILLMARK_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(QUILLMARK_WEB_OUT ${CMAKE_BINARY_DIR}/web-dist)
set(QUILLMARK_WEB_TABLE ${CMAKE_BINARY_DIR}/generated/web_asset_table.cpp)

# A fresh checkout has no node_modules; install the pinned packages once so a plain
# `cmake --preset default` works. scripts/deps does the same with `npm ci`.
if(NOT EXISTS ${QUILLMARK_WEB_DIR}/node_modules/.package-lock.json)
    if(NOT NPM_EXECUTABLE)
        message(FATAL_ERROR "web/node_modules is missing and npm is not installed; run scripts/deps")
    endif()
    message(STATUS "Installing the web packages (npm ci in web/)")
    execute_process(COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
                    WORKING_DIRECTORY ${QUILLMARK_WEB_DIR} RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0)
        message(FATAL_ERROR "npm ci in web/ failed")
    endif()
endif()

file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
    ${QUILLMARK_WEB_DIR}/src/*.js ${QUILLMARK_WEB_DIR}/styles/* ${QUILLMARK_WEB_DIR}/assets/*)
# Every build but a Debug one ships the bundle minified, as a trader gets it: the tests and the
# benchmarks then run the same script a release does.
set(web_build_release)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(web_build_release --release)
endif()

add_custom_command(
    OUTPUT ${QUILLMARK_WEB_TABLE}
    COMMAND ${NODE_EXECUTABLE} ${QUILLMARK_WEB_DIR}/build.mjs --outdir ${QUILLMARK_WEB_OUT} ${web_build_release}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${QUILLMARK_WEB_OUT}/manifest.json -DOUTPUT=${QUILLMARK_WEB_TABLE}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
    DEPENDS ${web_sources} ${QUILLMARK_WEB_DIR}/index.html ${QUILLMARK_WEB_DIR}/build.mjs
            ${CMAKE_SOURCE_DIR}/CMakeLists.txt
            ${QUILLMARK_WEB_DIR}/tools/licence-inventory.mjs
            ${QUILLMARK_WEB_DIR}/package-lock.json ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
    WORKING_DIRECTORY ${QUILLMARK_WEB_DIR}
    COMMENT "Building and embedding the web bundle"
    VERBATIM)

add_library(quillmark_web_assets STATIC ${CMAKE_SOURCE_DIR}/src/shell/assets.cpp ${QUILLMARK_WEB_TABLE})
quillmark_layer(quillmark_web_assets shell)
target_link_libraries(quillmark_web_assets PUBLIC ZLIB::ZLIB)
