// Image data URLs as save_image reads them: the "data:<mime>;base64," header, then the base64
// payload. Whatever decodes encodes back to exactly the payload (the decoder takes only
// canonical text).
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "platform/base64.hpp"
#include "storage/image_files.hpp"

namespace quillmark::fuzz_targets::image_data_url {

int run(const std::uint8_t *data, std::size_t size) {
    auto url = split_data_url(fuzzing::as_text(data, size));
    if (!url)
        return 0;
    auto bytes = base64_decode(url->payload);
    if (bytes && base64_encode(*bytes) != url->payload)
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::image_data_url
