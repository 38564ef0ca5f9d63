// PNG encoding through libpng's simplified interface, which reports errors without longjmp.
#include "platform/png.hpp"

#include <png.h>

namespace quillmark {

// Checks that the pixels exactly fill the image, then runs libpng's writer twice over one
// png_image: first without a buffer to learn the size, then into a string of that size. A failure
// of either pass returns libpng's message after the image is freed.
std::expected<std::string, Error> encode_png_rgba(int width, int height,
                                                  std::span<const std::uint8_t> pixels) {
    if (width <= 0 || height <= 0)
        return reject(ErrorCode::InvalidArgs, "the image is empty");
    // Widened before multiplying, since a large width times 4 could overflow int; a 3 x 2 image
    // needs 12 * 2 = 24 bytes.
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    if (pixels.size() != row_bytes * static_cast<std::size_t>(height))
        return reject(ErrorCode::InvalidArgs, "the pixels do not fill the image");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    // The first call only measures; the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return std::unexpected(reason);
    }
    std::string file(size, '\0');
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return std::unexpected(reason);
    }
    // The second call stores the number of bytes written in size.
    file.resize(size);
    return file;
}

} // namespace quillmark
