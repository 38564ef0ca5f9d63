// A data folder whose one journal profile holds many large screenshots, and the export request
// that backs it up: for the backups larger than any request body the host holds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "bridge/json.hpp"
#include "support/temp_dir.hpp"

namespace quillmark::testing_support {

// Under the sanitizers a backup of hundreds of megabytes takes many minutes to encode, decode and
// hash: the plain build runs those tests, the sanitizer build the small ones on the same code.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool under_sanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool under_sanitizers = true;
#else
inline constexpr bool under_sanitizers = false;
#endif
#else
inline constexpr bool under_sanitizers = false;
#endif

// Writes profile "big" with `trades` trades into `data_dir`, each with one screenshot of
// `image_bytes` bytes (different in each); answers the export_backup request for it.
inline Json write_large_profile(const std::filesystem::path &data_dir, std::size_t trades,
                                std::size_t image_bytes) {
    Json list = Json::array();
    for (std::size_t i = 0; i < trades; ++i) {
        const std::string trade = "t" + std::to_string(i);
        const std::string relative = "big/" + trade + "/executed-" + std::to_string(i) + ".png";
        std::string bytes(image_bytes, static_cast<char>('a' + i % 26));
        bytes.replace(0, std::min(bytes.size(), trade.size()), trade);
        write_file_bytes(data_dir / "screenshots" / relative, bytes);
        list.push_back({{"id", trade},
                        {"pair", "EURUSD"},
                        {"charts", {{"executed", {{"img", "file:" + relative}}}}}});
    }
    write_file_bytes(data_dir / "data/profiles/big.json", Json{{"trades", list}}.dump());
    return Json{{"app", "QuillmarkTrading"},
                {"exportVersion", 4},
                {"profiles", Json::array({{{"id", "big"}, {"name", "Big"}, {"type", "journal"}}})}};
}

} // namespace quillmark::testing_support
