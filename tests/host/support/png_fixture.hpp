// The smallest bytes the image commands accept as a PNG, and the data URL that carries them.
#pragma once

#include <string>

namespace quillmark::testing_support {

inline const std::string png_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
inline const std::string png_url = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==";

} // namespace quillmark::testing_support
