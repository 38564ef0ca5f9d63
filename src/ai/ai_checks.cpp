// The AI commands' argument checks and request shapes.
#include "ai/ai_checks.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ranges>
#include <set>
#include <span>
#include <vector>

#include "platform/base64.hpp"
#include "storage/identifiers.hpp"

namespace quillmark {
namespace {

// Each of these three lists is matched whole and with case: "High" or " low" is refused.
constexpr std::array<std::string_view, 3> efforts = {"low", "high", "max"};
constexpr std::array<std::string_view, 8> features = {
    "ai_request",   "coach_deep",     "analyze_all",    "trader_summary",
    "auto_summary", "trade_analysis", "trade_followup", "rule_maker"};
constexpr std::array<std::string_view, 2> job_actions = {"status", "stop"};

bool is_one_of(std::string_view text, std::span<const std::string_view> names) {
    return std::ranges::find(names, text) != names.end();
}

// The text is moved out of the optional, so the request's parent members must not be read again
// after this.
Json text_or_null(std::optional<std::string> &&text) {
    return text ? Json(std::move(*text)) : Json(nullptr);
}

} // namespace

bool is_ai_request_id(std::string_view id) {
    // A dashed UUID has 36 characters and its bare 32 digits pass too; the places of the dashes
    // are not checked. The id goes unescaped into a service path, a storage key and a folder name,
    // so no "/" or "." may ever be let in here.
    return id.size() >= 32 && id.size() <= 40 && std::ranges::all_of(id, [](char c) {
               // std::isxdigit is undefined for negative values, which a plain char above 0x7F can
               // be, hence the cast.
               return c == '-' || std::isxdigit(static_cast<unsigned char>(c));
           });
}

bool is_ai_effort(std::string_view effort) { return is_one_of(effort, efforts); }

bool is_ai_feature(std::string_view feature) { return is_one_of(feature, features); }

bool is_ai_job_action(std::string_view action) { return is_one_of(action, job_actions); }

std::chrono::milliseconds ai_respond_limit(std::string_view effort) {
    // Only "max" is told apart, so an effort that is_ai_effort would refuse gets 210 s. Both
    // seconds values convert to milliseconds without loss: 480 s is 480000 ms.
    return effort == "max" ? std::chrono::seconds(480) : std::chrono::seconds(210);
}

bool is_valid_ai_respond(const AiRespondRequest &request) {
    // The array test is needed beside the reference check: each_image_source answers true for
    // anything but an array, so messages that are an object would otherwise pass.
    return is_ai_effort(request.effort) && is_ai_feature(request.feature) &&
           is_ai_request_id(request.request_id) && request.messages.is_array() &&
           has_valid_ai_image_refs(request.messages);
}

Json ai_respond_body(AiRespondRequest &&request) {
    // This empties the request's texts and messages. A caller that still needs the effort or the
    // id takes them first, as desktop_ai_respond does with its time limit.
    Json body = Json::object();
    body["requestId"] = std::move(request.request_id);
    body["effort"] = std::move(request.effort);
    body["feature"] = std::move(request.feature);
    body["messages"] = std::move(request.messages);
    body["parentRequestId"] = text_or_null(std::move(request.parent_request_id));
    body["parentAnalysis"] = text_or_null(std::move(request.parent_analysis));
    body["recoverable"] = request.recoverable;
    return body;
}

bool is_ai_image_name(std::string_view name) {
    constexpr std::size_t digest = 64;
    // The size test comes first so that name[64] exists. With 64 digits, the dot and "png" the
    // shortest name that passes has 68 characters.
    if (name.size() <= digest + 1 || name[digest] != '.')
        return false;
    const std::string_view extension = name.substr(digest + 1);
    return (extension == "png" || extension == "jpg" || extension == "webp") &&
           std::ranges::all_of(name.substr(0, digest), [](char c) {
               // Upper-case digits are refused, so one digest has one spelling;
               // ai_respond_body_text finds repeated screenshots by comparing names as text.
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string_view> ai_image_extension(std::string_view mime) {
    // These extensions are the ones is_ai_image_name accepts. A type added here alone would give
    // keep_ai_image names that no request could then refer to.
    if (mime == "image/png")
        return "png";
    if (mime == "image/jpeg")
        return "jpg";
    if (mime == "image/webp")
        return "webp";
    return std::nullopt;
}

namespace {

// Calls `visit(source)` for the `source` object of every part of every message's content list;
// stops at the first `false` and answers it.
template <typename JsonRef, typename Visit> bool each_image_source(JsonRef &messages, Visit visit) {
    // True means that no visit refused, not that a source was found: an empty list answers true as
    // well.
    if (!messages.is_array())
        return true;
    for (auto &message : messages) {
        // A message that is no object, or whose content is plain text, is passed over, not
        // refused. BodyWriter writes such values unchanged, so the two agree on which sources
        // count.
        auto content = message.is_object() ? message.find("content") : message.end();
        if (!message.is_object() || content == message.end() || !content->is_array())
            continue;
        for (auto &part : *content) {
            auto source = part.is_object() ? part.find("source") : part.end();
            if (!part.is_object() || source == part.end() || !source->is_object())
                continue;
            if (!visit(*source))
                return false;
        }
    }
    return true;
}

bool is_path_segment(std::string_view segment) {
    // The empty test is needed because all_of holds for an empty text. Refusing a leading dot
    // shuts out "." and ".." as well as hidden names, while dots further in, as in "a.png", pass.
    return !segment.empty() && segment.front() != '.' && std::ranges::all_of(segment, [](char c) {
        return keep_identifier_chars(c) || c == '.';
    });
}

// A source with neither reference passes, and one with both needs both to be valid.
bool has_valid_refs(const Json &source) {
    auto name = source.find("image");
    if (name != source.end() &&
        (!name->is_string() || !is_ai_image_name(name->get_ref<const std::string &>())))
        return false;
    auto stored = source.find("stored");
    return stored == source.end() || stored_screenshot_path(*stored).has_value();
}

} // namespace

std::optional<std::string> stored_screenshot_path(const Json &stored) {
    if (!stored.is_object())
        return std::nullopt;
    auto profile = stored.find("profileId");
    auto path = stored.find("path");
    if (profile == stored.end() || path == stored.end() || !profile->is_string() ||
        !path->is_string())
        return std::nullopt;
    const std::string &relative = path->get_ref<const std::string &>();
    const std::string folder = sanitize_identifier(profile->get_ref<const std::string &>());
    // The "/" belongs to the comparison: without it, folder "p1" would also accept a path that
    // begins with "p12/".
    if (!relative.starts_with(folder + "/"))
        return std::nullopt;
    std::size_t segments = 0;
    // With folder "p1", "p1/t7/a.png" leaves "t7" and "a.png" and passes, while "p1/a.png" leaves
    // one segment and is refused below. A doubled or trailing "/" gives an empty segment, which
    // is_path_segment refuses.
    for (const auto segment :
         std::views::split(std::string_view(relative).substr(folder.size() + 1), '/')) {
        if (!is_path_segment(std::string_view(segment.begin(), segment.end())))
            return std::nullopt;
        ++segments;
    }
    if (segments < 2)
        return std::nullopt;
    return relative;
}

bool has_valid_ai_image_refs(const Json &messages) {
    return each_image_source(messages, has_valid_refs);
}

namespace {

// Writes the respond body as JSON text, an image part's reference as the `data` of
// the next of `images` (in the order each_image_source meets them), encoded straight into the
// text. The members around keep their order.
class BodyWriter {
public:
    // Only a reference and a span are kept, so the text and the images must outlive the writer.
    BodyWriter(std::string &out, std::span<const std::string> images)
        : m_out(out), m_images(images) {}

    // The whole body, its `messages` written by `messages`.
    void body(const Json &value) {
        members(value, [&](const std::string &key, const Json &member) {
            if (key != "messages")
                return false;
            messages(member);
            return true;
        });
    }

private:
    // The walk must meet sources just as each_image_source does, through messages, content and
    // parts, because images are matched to references by order alone.
    void messages(const Json &list) {
        each(list, [&](const Json &message) {
            members(message, [&](const std::string &key, const Json &value) {
                if (key != "content")
                    return false;
                // Content that is not a list is dumped as it is by each(), so this member is
                // written either way and true is the right answer.
                each(value, [&](const Json &part) {
                    members(part, [&](const std::string &name, const Json &source) {
                        // The lambda's parameter hides the method of the same name, hence
                        // `this->`. A source without a reference answers false and members() dumps
                        // it.
                        return name == "source" && this->source(source);
                    });
                });
                return true;
            });
        });
    }

    // An array written item by item, anything else as it is.
    template <typename Item> void each(const Json &value, Item item) {
        if (!value.is_array()) {
            m_out += value.dump();
            return;
        }
        m_out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i)
                m_out += ',';
            item(value[i]);
        }
        m_out += ']';
    }

    // An object written member by member; `special(key, value)` writes a member's value itself
    // and answers true, or answers false to have it written as it is.
    template <typename Special> void members(const Json &value, Special special) {
        if (!value.is_object()) {
            m_out += value.dump();
            return;
        }
        m_out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            if (!first)
                m_out += ',';
            first = false;
            // Dumping the key as a JSON string adds the quotes and escapes what needs it.
            m_out += Json(key).dump();
            m_out += ':';
            // A `special` that answers false must have written nothing, or the member's value
            // would appear twice.
            if (!special(key, member))
                m_out += member.dump();
        }
        m_out += '}';
    }

    // An image source with a reference: its other members, then `data`.
    bool source(const Json &value) {
        // This is the condition under which ai_respond_body_text collects a reference, so m_next
        // advances once for each collected image. The test stands before any output, as members()
        // needs.
        if (!value.is_object() || (!value.contains("image") && !value.contains("stored")))
            return false;
        m_out += '{';
        for (const auto &[key, member] : value.items()) {
            // A `data` the page sent beside the reference is dropped, so the object ends with a
            // single `data`. For example, {"type":"base64","image":"x"} becomes
            // {"type":"base64","data":"..."}.
            if (key == "image" || key == "stored" || key == "data")
                continue;
            m_out += Json(key).dump();
            m_out += ':';
            m_out += member.dump();
            // The comma can always follow, since `data` is still to come.
            m_out += ',';
        }
        m_out += R"("data":")";
        // Base64 text has no character that JSON must escape, so it goes between the quotes
        // directly. The index is not checked: there must be one image for each reference.
        append_base64(m_out, m_images[m_next++]);
        m_out += "\"}";
        return true;
    }

    std::string &m_out;
    std::span<const std::string> m_images;
    std::size_t m_next = 0;
};

} // namespace

std::expected<std::string, Error> ai_respond_body_text(AiRespondRequest &&request,
                                                       const AiImageReaders &read,
                                                       std::uint64_t max_image_bytes) {
    // Every reference first, each file sized and none read: a request naming one screenshot many
    // times, or more screenshot bytes than any request needs, costs nothing before it is refused.
    struct Reference {
        bool kept;
        std::string name; // the kept name, or the stored path
    };
    std::vector<Reference> references;
    std::set<std::pair<bool, std::string>, std::less<>> named;
    // The walk answers false both for a bad reference and for a repeated one; this flag tells them
    // apart and is therefore tested before `all_valid`.
    bool repeated = false;
    const bool all_valid = each_image_source(request.messages, [&](const Json &source) {
        if (!has_valid_refs(source))
            return false;
        auto name = source.find("image");
        auto stored = source.find("stored");
        if (name == source.end() && stored == source.end())
            return true;
        // When a source has both references the kept image is taken, and it counts as one, as in
        // BodyWriter. has_valid_refs has passed, so the name is a string and the stored path has a
        // value.
        Reference reference{name != source.end(), name != source.end()
                                                      ? name->get<std::string>()
                                                      : *stored_screenshot_path(*stored)};
        if (!named.emplace(reference.kept, reference.name).second) {
            repeated = true;
            return false;
        }
        references.push_back(std::move(reference));
        return true;
    });
    if (repeated)
        return reject(ErrorCode::InvalidArgs, std::string(repeated_ai_image_text));
    if (!all_valid)
        return reject(ErrorCode::InvalidArgs, std::string(invalid_ai_request_text));
    std::uint64_t total = 0;
    for (const Reference &reference : references) {
        auto size = (reference.kept ? read.kept_size : read.stored_size)(reference.name);
        if (!size)
            return reject(ErrorCode::InvalidArgs, std::string(invalid_ai_request_text));
        total += *size;
        // A total equal to the limit passes: at the default, two images of 32 MiB fit and one byte
        // more is refused.
        if (total > max_image_bytes)
            return reject(ErrorCode::InvalidArgs, std::string(too_many_ai_image_bytes_text));
    }
    std::vector<std::string> images;
    std::size_t encoded = 0;
    std::uint64_t read_total = 0;
    for (const Reference &reference : references) {
        auto bytes = (reference.kept ? read.kept : read.stored)(reference.name);
        if (!bytes)
            return reject(ErrorCode::InvalidArgs, std::string(invalid_ai_request_text));
        // A file that grew since it was sized is held to the same bound.
        read_total += bytes->size();
        if (read_total > max_image_bytes)
            return reject(ErrorCode::InvalidArgs, std::string(too_many_ai_image_bytes_text));
        // Each started group of three bytes takes four characters: 3 bytes give 4, 4 bytes give 8.
        encoded += (bytes->size() + 2) / 3 * 4;
        // The images stay in the order of `references`, which BodyWriter relies on.
        images.push_back(std::move(*bytes));
    }
    Json body = ai_respond_body(std::move(request));
    std::string text;
    // The dump, made only for its length, still holds the references. The 16 characters for each
    // image cover the `data` key, its quotes and a comma, 10 in all.
    text.reserve(body.dump().size() + encoded + images.size() * 16);
    BodyWriter(text, images).body(body);
    return text;
}

std::string ai_job_path(std::string_view request_id, std::string_view action) {
    // Neither part is escaped, so the caller checks both first, as desktop_ai_job does.
    std::string path = "/api/me/ai/requests/";
    path.append(request_id).append("/").append(action);
    return path;
}

} // namespace quillmark
