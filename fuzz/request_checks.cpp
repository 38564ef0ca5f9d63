// The browser backend's request screening: Host, Origin, Content-Type (its line also read as an
// If-None-Match and a Content-Encoding header), window labels and request bodies. The input is
// "<port>\n<host>\n<origin>\n<content type>\n<label>\n<body>"; missing lines are empty.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "platform/utf8.hpp"
#include "shell/browser/request_checks.hpp"
#include "shell/window_request.hpp"

namespace quillmark::fuzz_targets::request_checks {

using fuzzing::next_line;

namespace {

bool is_lower_loopback_name(std::string_view name) {
    return name == "127.0.0.1" || name == "localhost";
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    std::string_view rest = fuzzing::as_text(data, size);
    const std::string_view port_text = next_line(rest);
    std::uint16_t port = 0;
    (void)std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    const std::string_view host = next_line(rest);
    const std::string_view origin = next_line(rest);
    const std::string_view content_type = next_line(rest);
    const std::string_view label = next_line(rest);

    const bool allowed = is_allowed_host(host, port);
    // An allowed host names the loopback server on exactly this port.
    if (allowed) {
        const auto colon = host.rfind(':');
        if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port))
            fuzzing::property_broken();
        std::string name(host.substr(0, colon));
        for (char &c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!is_lower_loopback_name(name))
            fuzzing::property_broken();
    }
    if (is_same_origin(origin, host) && !origin.starts_with("http://"))
        fuzzing::property_broken();
    (void)is_json_content_type(content_type);
    // An If-None-Match header names an asset's tag only when it holds the tag, or "*".
    constexpr std::string_view etag = "\"0123abcd\"";
    if (if_none_match_names(content_type, etag) &&
        content_type.find(etag) == std::string_view::npos &&
        content_type.find('*') == std::string_view::npos)
        fuzzing::property_broken();
    // Only a body sent as it is passes: no coding but "identity", in any case, between blanks.
    if (is_identity_coding(content_type)) {
        std::string coding;
        for (char c : content_type)
            if (c != ' ' && c != '\t')
                coding += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!coding.empty() && coding != "identity")
            fuzzing::property_broken();
    }
    if (is_valid_window_label(label) && (label.empty() || label.size() > 64))
        fuzzing::property_broken();
    // A body is an object or a refusal of kind InvalidArgs whose text is valid UTF-8 (it is sent
    // back as JSON).
    const auto body = read_request_object(rest, "A request");
    if (body ? !body->is_object()
             : !is_valid_utf8(body.error().message) || body.error().code != ErrorCode::InvalidArgs)
        fuzzing::property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::request_checks
