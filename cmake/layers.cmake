# The host's layers, lowest first; each library may include and link only the ones it names:
#
#   quillmark_platform     src/platform      system services (files, HTTP, compression, hashes)
#   quillmark_bridge       src/bridge        commands, dispatcher, JSON, settings  (platform)
#   quillmark_storage      src/storage       the JSON document store, images       (bridge, platform)
#   quillmark_shell        src/shell         the Shell interface, helpers shared by the backends
#                                                                                  (bridge, platform)
#   quillmark_market_data  src/market_data   historical market data  (storage, shell, bridge, platform)
#   quillmark_ai           src/ai            AI requests, jobs and credits
#                                            (desktop_auth, storage, shell, bridge, platform)
#   quillmark_app          src/main          start-up, command table, quit          (all of the above)
#
# The backends (quillmark_browser, quillmark_gtk in src/shell/) build on quillmark_shell.
#
# Linking alone would not catch a header-only include of a higher layer, so each layer compiles
# against an include root of its own (build/<preset>/include_roots/<layer>/) holding links to
# its folder and the folders below it, and nothing else: an include of a higher folder fails to
# compile with "No such file or directory".

# quillmark_layer(<target> <folder> [<lower folder>...]): gives <target> the include root of its
# folder and the folders it may include.
function(quillmark_layer target)
    set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(folder IN LISTS ARGN)
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
