// Fuzzes the reading of the account service's replies: the first two bytes pick the status, the
// rest is the body (and, for the sign-up wait, the Retry-After text). Every reading either
// answers a value or a non-empty text, and keeps its promises about codes and waits.
#include <cstddef>
#include <cstdint>

#include "desktop_auth/account_replies.hpp"
#include "fuzz_input.hpp"

namespace quillmark::fuzz_targets::account_replies {

int run(const std::uint8_t *data, std::size_t size) {
    using fuzzing::property_broken;
    if (size < 2)
        return 0;
    const long status = 100 + (data[0] | (data[1] << 8)) % 500;
    const std::string_view body = fuzzing::as_text(data + 2, size - 2);
    const AccountReply reply{status, body};

    auto mapped = map_account_error(reply);
    if (mapped && (status < 200 || status > 299))
        property_broken();
    if (!mapped) {
        const std::string &text = mapped.error().message;
        if (text.empty() || text.size() > 130)
            property_broken();
    }
    auto polled = read_poll_reply(reply);
    if (polled && status != 202 && (status < 200 || status > 299) &&
        (!polled->is_object() || !(*polled)["status"].is_string())) {
        property_broken();
    }
    if (!polled && polled.error().message.empty())
        property_broken();
    if (auto parsed = parse_json_limited(body)) {
        auto start = read_device_authorization_start(*parsed);
        if (start) {
            Json again = device_authorization_start_json(*start);
            auto round = read_device_authorization_start(again);
            if (!round || round->device_code != start->device_code ||
                round->interval != start->interval) {
                property_broken();
            }
        } else if (start.error().message.empty()) {
            property_broken();
        }
        Json refusal = signup_refusal(status, *parsed, 60);
        if (refusal["ok"] != false || !refusal["message"].is_string())
            property_broken();
    }
    if (signup_retry_after(std::string(body)) < 0)
        property_broken();
    if (is_valid_user_code(body) && body.size() != 9)
        property_broken();
    return 0;
}

} // namespace quillmark::fuzz_targets::account_replies
