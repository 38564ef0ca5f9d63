// The web bundle linked into the executable, each file stored gzip-compressed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quillmark {

struct Asset {
    std::string_view path; // without a leading "/", e.g. "index.html", "assets/app.js"
    std::string_view mime; // Content-Type, with charset for text types
    std::span<const std::byte> gzip;
    std::string_view etag; // a hash of the content, quoted as an ETag header wants it
};

// The asset at `path` (leading "/" ignored), or null.
[[nodiscard]] const Asset *find_asset(std::string_view path);

// Inflates a gzip member; empty on damaged input (the bundle is built by us, so that is a bug).
[[nodiscard]] std::string gunzip(std::span<const std::byte> gzip);

// The table generated from the web build (cmake/embed_assets.cmake), sorted by path.
[[nodiscard]] std::span<const Asset> embedded_assets();

} // namespace quillmark
