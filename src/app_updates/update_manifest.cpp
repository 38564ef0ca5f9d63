// The update service's release manifest: the flat form and the form with one entry per platform.
#include "app_updates/update_manifest.hpp"

#include "app_updates/version.hpp"
#include "bridge/json.hpp"
#include "bridge/settings.hpp"
#include "platform/base64.hpp"
#include "platform/utf8.hpp"

namespace quillmark {
namespace {

// Turns the update service's answer into an `UpdateRelease`, stopping at the first member that is
// missing, too long or of the wrong type. Version, notes and date come from the top object;
// `entry` then selects the object that supplies the address and signature. The signature is only
// decoded here; check_release_signature judges it later.
constexpr std::size_t max_field_bytes = std::size_t{64} * 1024;

using Field = std::expected<std::optional<std::string>, Error>;

// A manifest that does not read as one is a damaged answer of the update service.
std::unexpected<Error> damaged(std::string text) {
    return reject(ErrorCode::Damaged, std::move(text));
}

// A text member, or nothing when it is absent or null; any other type is an error.
Field optional_text(const Json &object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        return damaged("the manifest's " + std::string(name) + " is not text");
    const auto &text = found->get_ref<const std::string &>();
    // Counts bytes, not characters; a text of exactly the cap still passes.
    if (text.size() > max_field_bytes)
        return damaged("the manifest's " + std::string(name) + " is too long");
    return text;
}

std::expected<std::string, Error> required_text(const Json &object, std::string_view name,
                                                std::string_view where) {
    QUILLMARK_TRY(text, optional_text(object, name));
    // An empty text counts as missing. `where` completes the message, as in "the manifest has no
    // url for linux-x86_64".
    if (!text || text->empty())
        return damaged("the manifest has no " + std::string(name) + std::string(where));
    return std::move(*text);
}

} // namespace

std::expected<UpdateRelease, Error> parse_update_manifest(std::string_view text,
                                                          std::string_view platform) {
    if (text.size() > max_manifest_bytes)
        return damaged("the manifest is too large");
    auto parsed = parse_json_limited(text);
    if (!parsed)
        return damaged("the manifest is not JSON: " + parsed.error().message);
    const Json &manifest = *parsed;
    if (!manifest.is_object())
        return damaged("the manifest is not a JSON object");

    UpdateRelease release;
    auto version = required_text(manifest, "version", "");
    if (!version)
        return std::unexpected(version.error());
    release.version = std::move(*version);
    // One lower-case "v" is dropped: "v1.2.0" is kept as "1.2.0", while "vv1.2" becomes "v1.2" and
    // fails below. Storing the bare form lets callers parse it again without a check.
    if (release.version.starts_with('v'))
        release.version.erase(0, 1);
    if (!parse_release_version(release.version))
        return damaged("the manifest's version is not a release version");

    QUILLMARK_TRY(notes, optional_text(manifest, "notes"));
    release.notes = notes.value_or("");
    auto date = optional_text(manifest, "pub_date");
    if (!date)
        return std::unexpected(date.error());
    release.date = std::move(*date);

    const Json *entry = &manifest;
    std::string where;
    // Once `platforms` is present there is no falling back to the top object: a null value or a
    // missing platform is an error even when a top-level url exists.
    if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        if (!platforms->is_object())
            return damaged("the manifest's platforms is not an object");
        const auto found = platforms->find(platform);
        if (found == platforms->end() || !found->is_object())
            return damaged("the manifest has no package for " + std::string(platform));
        // Points into `parsed`, which lives until the function returns.
        entry = &*found;
        where = " for " + std::string(platform);
    }
    auto url = required_text(*entry, "url", where);
    if (!url)
        return std::unexpected(url.error());
    if (!is_acceptable_service_url(*url))
        return damaged("the package address must be https");
    release.url = std::move(*url);
    auto signature = required_text(*entry, "signature", where);
    if (!signature)
        return std::unexpected(signature.error());
    auto decoded = base64_decode(*signature);
    if (!decoded)
        return damaged("the manifest's signature is not base64: " + decoded.error().message);
    // Base64 can decode to any bytes, so those that cannot be text are refused before being kept
    // as a string.
    if (!is_valid_utf8(*decoded))
        return damaged("the manifest's signature is not a signature file");
    release.signature = std::move(*decoded);
    return release;
}

} // namespace quillmark
