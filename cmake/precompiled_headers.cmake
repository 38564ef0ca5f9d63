# Precompiled headers: the standard and third-party headers nearly every unit includes, parsed
# once a tree instead of once a unit. Parsing them was two fifths of a unit's compile time (the
# JSON library, GoogleTest, <filesystem>, <ranges> and the like); clang also keeps the templates
# they instantiate. Only headers from outside the project go in, so a missing include of a
# project header still fails to compile, and the layers' include walls (cmake/layers.cmake)
# stay as they are.
#
# Two sets, one per kind of compile flags: the libraries' and the programs built with the same
# flags (the fuzz targets, the crash driver, the fakes), and the host tests (unoptimised). One
# target of each set makes the header and the others reuse it: a precompiled header serves only
# units compiled with the flags it was made with.

set(QUILLMARK_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <expected> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <vector>
    <nlohmann/json.hpp>)

# quillmark_precompiled_headers(<origin> [<target>...]): <origin> makes the libraries' header,
# the other targets reuse it.
function(quillmark_precompiled_headers origin)
    target_precompile_headers(${origin} PRIVATE ${QUILLMARK_PCH_HEADERS})
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM ${origin})
    endforeach()
endfunction()

# quillmark_test_precompiled_headers(<target>): the host tests' header (the libraries' set with
# GoogleTest and the threads' headers the tests wait with), made by the first test program and
# reused by the others.
function(quillmark_test_precompiled_headers target)
    get_property(origin GLOBAL PROPERTY QUILLMARK_TEST_PCH_ORIGIN)
    if(origin)
        target_precompile_headers(${target} REUSE_FROM ${origin})
    else()
        target_precompile_headers(${target} PRIVATE ${QUILLMARK_PCH_HEADERS} <future> <thread>
            <gtest/gtest.h>)
        set_property(GLOBAL PROPERTY QUILLMARK_TEST_PCH_ORIGIN ${target})
    endif()
endfunction()
