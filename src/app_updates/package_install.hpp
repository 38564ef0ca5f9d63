// Downloading a signed release beside the installed executable and putting it in its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_updates/minisign.hpp"
#include "app_updates/version.hpp"
#include "bridge/app_state.hpp"
#include "platform/http_client.hpp"

#include "platform/error.hpp"

namespace quillmark {

// Why a transfer from the update service did not end in a 2xx answer: no answer or a body cut
// off is unreachable, a stop on request cancelled (`stopped_text`), any other status unreachable
// ("the update service answered status <n>").
[[nodiscard]] Error update_transfer_error(const HttpOutcome &outcome,
                                          std::string_view stopped_text);

// The file an install writes beside `executable` until the package is checked and put in place.
[[nodiscard]] std::string update_temp_name(const std::filesystem::path &executable);

// Removes the file a killed install left beside `executable` (at start-up: no install of this
// program's is then going on); its absence, or a failure, is no matter.
void remove_interrupted_update(const std::filesystem::path &executable);

// Larger packages are refused, announced or not (the cap an install uses unless told another).
inline constexpr std::uint64_t max_package_bytes = std::uint64_t{512} * 1024 * 1024;

// The version named by the trusted comment's "version:<v>" field (fields are separated by tabs),
// or nothing.
[[nodiscard]] std::optional<std::string> signed_version(std::string_view trusted_comment);

// Whether `release` may be installed over `running` with `key`, before anything is downloaded:
// its signature file reads, was made by the key, and its trusted comment names the release's own
// version, newer than the running one. Answers the signature for the package check.
[[nodiscard]] std::expected<MinisignSignature, Error>
check_release_signature(const UpdateRelease &release, const MinisignPublicKey &key,
                        const ReleaseVersion &running);

// Progress of a download in pieces a page can follow: bytes are reported at most every
// `min_bytes` or `min_interval`, and `flush` reports what is left, so the reported pieces add
// up to the bytes received.
class ProgressCoalescer {
public:
    using Report = std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>;

    explicit ProgressCoalescer(
        Report report, std::uint64_t min_bytes = 64 * 1024,
        std::chrono::milliseconds min_interval = std::chrono::milliseconds(100));
    void add(std::uint64_t bytes, std::optional<std::uint64_t> total);
    void flush();

private:
    Report m_report;
    std::uint64_t m_min_bytes;
    std::chrono::milliseconds m_min_interval;
    std::uint64_t m_pending = 0;
    std::optional<std::uint64_t> m_total;
    std::chrono::steady_clock::time_point m_last;
};

struct PackageDownload {
    HttpClient &client;
    AbandonCheck abandon;
    // Called when the download starts and once it is complete ("PENDING", "DOWNLOADED").
    std::function<void(std::string_view status)> status;
    ProgressCoalescer &progress;
    // The most bytes the package may have. The server's announced length is only a first word:
    // the bytes are counted as they arrive, so a body without a length, or with a smaller one
    // than it brings, stops at the cap too.
    std::uint64_t max_bytes = max_package_bytes;
};

// Downloads `release.url` to a private temporary file beside `executable`, checks it against
// `signature` and `key`, makes it executable and renames it over `executable` in one step. On
// any failure the error says why, `executable` is untouched and the temporary file is gone.
[[nodiscard]] std::expected<void, Error> install_package(const UpdateRelease &release,
                                                         const MinisignSignature &signature,
                                                         const MinisignPublicKey &key,
                                                         const std::filesystem::path &executable,
                                                         PackageDownload &download);

} // namespace quillmark
