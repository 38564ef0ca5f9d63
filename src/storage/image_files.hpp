// Trade images on disk: one file per image, named by its section and the SHA-256 of its bytes.
#pragma once

#include "bridge/command.hpp"

namespace quillmark {

struct DataUrl {
    std::string_view mime; // "image/jpeg" when the header names none
    std::string_view payload;
};

// Splits "data:<mime>[;...],<payload>" at its first comma; the payload is not decoded here.
[[nodiscard]] std::expected<DataUrl, Error> split_data_url(std::string_view url);

// `profileId`, `tradeId`, `sectionKey`, `base64DataUrl`: stores the decoded image as
// screenshots/<profile>/<trade>/<section>-<sha256>.<webp|png|jpg> and answers the relative
// path "<profile>/<trade>/<file>". Saving the same bytes again writes nothing; a file under
// that name whose bytes differ is damaged and is replaced. Holds StoreLocks::images.
[[nodiscard]] CommandResult save_image(const Args &args, CallContext &ctx);

// `profileId`, `tradeId`, `sectionKey`, `mime` and the request's bytes: the same as save_image
// for an image the page sends as bytes rather than as a data URL.
[[nodiscard]] CommandResult save_image_bytes(const Args &args, CallContext &ctx);

// `relPath`: the image as "data:<mime>;base64,<bytes>", the MIME type from the extension.
[[nodiscard]] CommandResult read_image_as_base64(const Args &args, CallContext &ctx);

// `relPath`: the image's bytes as a bytes reply (its type is the path's extension's).
[[nodiscard]] CommandResult read_image_bytes(const Args &args, CallContext &ctx);

// `profileId`, `tradeId`: removes the trade's image folder; missing is success.
[[nodiscard]] CommandResult delete_trade_images(const Args &args, CallContext &ctx);

// `relPath`: removes that one file (never a folder); missing is success.
[[nodiscard]] CommandResult delete_image(const Args &args, CallContext &ctx);

} // namespace quillmark
