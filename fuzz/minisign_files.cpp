// minisign signature and public-key files as the update install reads them. The first byte picks
// the reader; a signature's version field is read and it is checked against a key whose secret
// half is nowhere here, which must never accept it.
#include <cstddef>
#include <cstdint>

#include "app_updates/minisign.hpp"
#include "app_updates/package_install.hpp"
#include "fuzz_input.hpp"

namespace quillmark::fuzz_targets::minisign_files {

namespace {

const MinisignPublicKey &fixed_key() {
    static const MinisignPublicKey key =
        *parse_minisign_public_key("untrusted comment: minisign public key: 42B39B5CB79A2E70\n"
                                   "RWRwLpq3XJuzQlVYxAAIxQ5AFyml2oVmKItWBSXOSUimoC53qQYAgD3d\n");
    return key;
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text = fuzzing::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)parse_minisign_public_key(text);
        return 0;
    }
    auto signature = parse_minisign_signature(text);
    if (!signature)
        return 0;
    (void)signed_version(signature->trusted_comment);
    if (check_trusted_comment(*signature, fixed_key()))
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::minisign_files
