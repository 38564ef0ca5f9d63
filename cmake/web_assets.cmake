# Placeholder until the web bundle pipeline lands: defines the asset library target.
add_library(quillmark_web_assets STATIC ${CMAKE_SOURCE_DIR}/src/shell/desktop_shell_absent.cpp)
target_include_directories(quillmark_web_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
