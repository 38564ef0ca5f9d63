// Trade images on disk: one file per image, named by its section and the SHA-256 of its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/served_file.hpp"
#include "storage/json_store.hpp"

namespace quillmark {

struct DataUrl {
    std::string_view mime; // "image/jpeg" when the header names none
    std::string_view payload;
};

// The most bytes one screenshot may take, where one is stored, read back, exported or brought by
// a backup: a file past it is never read into memory.
inline constexpr std::uint64_t max_screenshot_bytes = std::uint64_t{64} << 20;

// The refusal of a screenshot past `limit` bytes; `named` says which ("\"p1/t1/h1-….png\"", "of
// trade 3 (entry evidence)").
[[nodiscard]] std::string screenshot_too_large_text(std::string_view named,
                                                    std::uint64_t limit = max_screenshot_bytes);

// The bytes of the stored image `relative` names beneath the screenshots folder (sanitised as
// image_path does). Missing: NotFound "Image file not found"; a link out keeps its refusal; a file
// past max_screenshot_bytes is refused by screenshot_too_large_text before a byte is read.
[[nodiscard]] std::expected<std::string, CommandError>
read_stored_image_bytes(const DataDir &dir, std::string_view relative);

// Splits "data:<mime>[;...],<payload>" at its first comma; the payload is not decoded here.
[[nodiscard]] std::expected<DataUrl, Error> split_data_url(std::string_view url);

// `profileId`, `tradeId`, `sectionKey`, `mime` and the request's bytes: stores the image as
// screenshots/<profile>/<trade>/<section>-<sha256>.<webp|png|jpg> and answers the relative
// path "<profile>/<trade>/<file>". Saving the same bytes again writes nothing; a file under
// that name whose bytes differ is damaged and is replaced; bytes past max_screenshot_bytes are
// refused. Holds StoreLocks::images.
[[nodiscard]] CommandResult save_image_bytes(const Args &args, CallContext &ctx);

// The stored image a page shows by address: `relative` is its path beneath the screenshots folder
// exactly as a document names it ("<profile>/<trade>/<section>-<sha256>.<png|webp|jpg>"). A path
// that sanitising would change (`..`, empty or odd segments), another extension, a missing file or
// anything but a regular file answers NotFound; a link out of the data folder answers Refused.
[[nodiscard]] std::expected<ServedFile, Error> open_stored_image(const DataDir &dir,
                                                                 std::string_view relative);

// `relPath`: the image's bytes as a bytes reply (its type is the path's extension's), read from
// the file straight into the reply; past max_screenshot_bytes refused.
[[nodiscard]] CommandResult read_image_bytes(const Args &args, CallContext &ctx);

// `profileId`, `tradeId`: removes the trade's image folder; missing is success.
[[nodiscard]] CommandResult delete_trade_images(const Args &args, CallContext &ctx);

// `relPath`: removes that one file (never a folder); missing is success.
[[nodiscard]] CommandResult delete_image(const Args &args, CallContext &ctx);

} // namespace quillmark
