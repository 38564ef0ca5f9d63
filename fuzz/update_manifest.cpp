// The update service's manifest as check_app_update reads it. Whatever is accepted has a
// release version, an address the client may fetch and a signature text.
#include <cstddef>
#include <cstdint>

#include "app_updates/update_manifest.hpp"
#include "app_updates/version.hpp"
#include "bridge/settings.hpp"
#include "fuzz_input.hpp"

namespace quillmark::fuzz_targets::update_manifest {

int run(const std::uint8_t *data, std::size_t size) {
    auto release = parse_update_manifest(fuzzing::as_text(data, size), "linux-x86_64");
    if (!release)
        return 0;
    if (!parse_release_version(release->version) || !is_acceptable_service_url(release->url) ||
        release->signature.empty())
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::update_manifest
