// The smallest bytes the image commands accept as a PNG, and the arguments that store them.
#pragma once

#include <string>

namespace quillmark::testing_support {

inline const std::string png_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// save_image_bytes of png_bytes for trade t1 of profile p1, section h1, as command_dispatch.hpp
// takes it.
inline const std::string save_png_args =
    R"({"profileId":"p1","tradeId":"t1","sectionKey":"h1","mime":"image/png",)"
    R"("requestBytesBase64":"iVBORw0KGgoAAAANSUhEUg=="})";

} // namespace quillmark::testing_support
