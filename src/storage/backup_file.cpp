// The backup file written from stored documents and read back with its images staged.
#include "storage/backup_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base64.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_read.hpp"
#include "platform/sha256.hpp"
#include "platform/utf8.hpp"
#include "storage/document_edit.hpp"
#include "storage/identifiers.hpp"
#include "storage/image_files.hpp"
#include "storage/image_paths.hpp"

namespace quillmark {
namespace {

constexpr std::string_view file_ref_prefix = "file:";
constexpr std::string_view data_image_prefix = "data:image";
constexpr std::string_view cancelled_text = "The backup was cancelled.";

// The members of a profile payload after its first six, in their written order.
constexpr std::array<std::string_view, 16> payload_members = {"sections",
                                                              "conversations",
                                                              "activeConvoId",
                                                              "weeklyReflections",
                                                              "weeklyReflectionPreset",
                                                              "autoSummaryEnabled",
                                                              "autoTraderSummary",
                                                              "autoSummaryUpdatedAt",
                                                              "autoSummaryJournalFingerprint",
                                                              "autoSummaryLastNyDate",
                                                              "markdownCompaction",
                                                              "aiContextMode",
                                                              "extraFields",
                                                              "removedSectionLabels",
                                                              "chartLayoutMode",
                                                              "tradingRules"};

// One trade image place: the image value, the section key its file is named by, the object that
// holds it and, in an annotated gallery, the image's index. The image is set before any member is
// added to the holder (which may move it).
struct ImagePlace {
    Json &image;
    std::string section;
    Json &holder;
    std::optional<std::size_t> gallery_index;
};

// Calls `visit` for every image place of `trade` in document order, as the page walks them: the
// entry evidence, then each chart section (the "annotated" gallery image by image).
template <typename Visit> void for_each_image_place(Json &trade, Visit &&visit) {
    if (!trade.is_object())
        return;
    if (auto evidence = trade.find("entryEvidence");
        evidence != trade.end() && evidence->is_object()) {
        if (auto image = evidence->find("image"); image != evidence->end())
            visit(ImagePlace{*image, "entry_evidence", *evidence, std::nullopt});
    }
    auto charts = trade.find("charts");
    if (charts == trade.end() || !charts->is_object())
        return;
    for (auto &[key, slot] : charts->items()) {
        if (!slot.is_object())
            continue;
        if (key == "annotated") {
            // Found again for every image: a visit may add members to the slot, which moves them.
            for (std::size_t i = 0;; ++i) {
                auto images = slot.find("imgs");
                if (images == slot.end() || !images->is_array() || i >= images->size())
                    break;
                visit(ImagePlace{(*images)[i], "annotated_" + std::to_string(i), slot, i});
            }
        } else if (auto image = slot.find("img"); image != slot.end()) {
            visit(ImagePlace{*image, key, slot, std::nullopt});
        }
    }
}

bool starts_with(const Json &value, std::string_view prefix) {
    return value.is_string() && value.get_ref<const std::string &>().starts_with(prefix);
}

// Removes the stored paths of a trade: paths belong to the computer that wrote them.
void remove_stored_paths(Json &trade) {
    if (!trade.is_object())
        return;
    if (auto evidence = trade.find("entryEvidence");
        evidence != trade.end() && evidence->is_object())
        evidence->erase("persistedPath");
    auto charts = trade.find("charts");
    if (charts == trade.end() || !charts->is_structured())
        return;
    for (Json &slot : *charts) {
        if (!slot.is_object())
            continue;
        slot.erase("persistedPath");
        slot.erase("persistedPaths");
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The image type a stored image's path names by its extension, as the page reads it.
std::string_view mime_of_path(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string extension =
        lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
    if (extension == "png")
        return "image/png";
    if (extension == "webp")
        return "image/webp";
    return "image/jpeg";
}

std::string_view extension_of_mime(std::string_view mime) {
    if (mime == "image/webp")
        return "webp";
    if (mime == "image/png")
        return "png";
    return "jpg";
}

std::string text_of(const Json &value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The error of an image file `trade` of profile `profile` refers to that is not there: it names
// both, so the trader knows which screenshot the backup would lose.
CommandError missing_image_error(const std::string &profile, const Json &trade) {
    const auto member = [&](const char *key) {
        auto found = trade.find(key);
        return found == trade.end() || found->is_null() ? std::string() : text_of(*found);
    };
    std::string named = member("pair").empty() ? "Unnamed" : member("pair");
    if (!member("date").empty())
        named += " " + member("date");
    return CommandError(ErrorCode::NotFound, std::string(missing_image_prefix) + " in profile \"" +
                                                 profile + "\", trade " + named + " (id " +
                                                 member("id") + ").");
}

// Embeds every image file `trade` (of profile `profile`) refers to as a data URL and removes its
// stored paths. A file that is not there fails the trade, or with `without_missing` leaves its
// place empty (null), as an image that could not be read is left on load.
std::expected<void, CommandError> embed_images(const DataDir &dir, Json &trade,
                                               const std::string &profile, bool without_missing,
                                               const std::atomic<bool> &stop) {
    std::optional<CommandError> failure;
    for_each_image_place(trade, [&](ImagePlace place) {
        if (failure || !starts_with(place.image, file_ref_prefix))
            return;
        if (stop.load()) {
            failure = CommandError(ErrorCode::Cancelled, std::string(cancelled_text));
            return;
        }
        const std::string relative = place.image.get<std::string>().substr(file_ref_prefix.size());
        auto bytes = read_stored_image_bytes(dir, relative);
        if (!bytes && bytes.error().code == ErrorCode::NotFound) {
            if (without_missing)
                place.image = nullptr;
            else
                failure = missing_image_error(profile, trade);
            return;
        }
        if (!bytes) {
            failure = bytes.error();
            return;
        }
        place.image =
            "data:" + std::string(mime_of_path(relative)) + ";base64," + base64_encode(*bytes);
    });
    if (failure)
        return std::unexpected(*failure);
    remove_stored_paths(trade);
    return {};
}

// The payload of one profile entry: its stored document in the file's member order, the trades'
// images still referred to by file (embed_images embeds them one trade at a time as they are
// written).
std::expected<Json, CommandError> profile_payload(const DataDir &dir, const Json &entry) {
    const Json id = entry.value("id", Json());
    const std::string name = text_of(entry.value("name", Json()));
    auto path = json_key_path(dir, "profile_" + text_of(id));
    if (!path)
        return std::unexpected(CommandError(path.error()));
    if (auto settled = settle_edit_log(*dir, *path); !settled)
        return std::unexpected(CommandError(settled.error().code,
                                            "Could not read profile " + name +
                                                " for backup: Error: " + settled.error().message));
    auto document = read_document(*dir, *path);
    if (!document || document->is_null()) {
        const std::string reason = document ? "Error: Saved profile file is missing."
                                            : "Error: " + document.error().message;
        return std::unexpected(
            CommandError(document ? ErrorCode::NotFound : document.error().code,
                         "Could not read profile " + name + " for backup: " + reason));
    }
    if (!document->is_object())
        *document = Json::object();
    const bool backtest = entry.value("type", Json()) == "backtest";
    Json trades = Json::array();
    if (auto stored = document->find("trades"); stored != document->end() && stored->is_array())
        trades = std::move(*stored);

    // Members the page leaves undefined are not written at all.
    Json payload = Json::object();
    if (auto member = entry.find("name"); member != entry.end())
        payload["profileName"] = *member;
    if (!id.is_null() || entry.contains("id"))
        payload["profileId"] = id;
    payload["profileType"] = backtest ? "backtest" : "journal";
    payload["createdAt"] = entry.value("createdAt", Json());
    payload["backtest"] = backtest ? document->value("backtest", Json()) : Json();
    payload["trades"] = std::move(trades);
    for (std::string_view member : payload_members) {
        if (auto found = document->find(member); found != document->end())
            payload[std::string(member)] = std::move(*found);
    }
    return payload;
}

// The backup's text as the page's JSON.stringify(value, null, 2) writes it: numbers in the
// shortest form that reads back the same, in JavaScript's notation (0.00001, 1e-7, 1e+21), and
// strings with only the quote, the backslash and control characters escaped.
class JsPrettyWriter {
public:
    explicit JsPrettyWriter(TextSink &sink) : m_sink(sink) {}

    void write(const Json &value, std::size_t indent) {
        switch (value.type()) {
        case Json::value_t::object:
            if (value.empty()) {
                m_text += "{}";
                break;
            }
            m_text += "{\n";
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (member != value.begin())
                    m_text += ",\n";
                m_text.append(indent + 2, ' ');
                write_string(member.key());
                m_text += ": ";
                write(member.value(), indent + 2);
            }
            m_text += '\n';
            m_text.append(indent, ' ');
            m_text += '}';
            break;
        case Json::value_t::array:
            if (value.empty()) {
                m_text += "[]";
                break;
            }
            m_text += "[\n";
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i)
                    m_text += ",\n";
                m_text.append(indent + 2, ' ');
                write(value[i], indent + 2);
            }
            m_text += '\n';
            m_text.append(indent, ' ');
            m_text += ']';
            break;
        case Json::value_t::string:
            write_string(value.get_ref<const std::string &>());
            break;
        case Json::value_t::number_float:
            write_double(value.get<double>());
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::boolean:
        case Json::value_t::null:
            m_text += value.dump();
            break;
        default:
            m_text += "null";
            break;
        }
        if (m_text.size() >= flush_size)
            flush();
    }

    // Appends `text` as it is (the punctuation and indentation between streamed values).
    void raw(std::string_view text) { m_text += text; }

    void spaces(std::size_t count) { m_text.append(count, ' '); }

    // Hands the rest of the text to the sink.
    void flush() {
        if (!m_text.empty())
            (void)m_sink.take(m_text);
        m_text.clear();
    }

    void write_string(std::string_view text) {
        m_text += '"';
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_text.append(text.substr(plain, i - plain));
            plain = i + 1;
            switch (c) {
            case '"':
                m_text += "\\\"";
                break;
            case '\\':
                m_text += "\\\\";
                break;
            case '\b':
                m_text += "\\b";
                break;
            case '\f':
                m_text += "\\f";
                break;
            case '\n':
                m_text += "\\n";
                break;
            case '\r':
                m_text += "\\r";
                break;
            case '\t':
                m_text += "\\t";
                break;
            default: {
                constexpr std::string_view hex = "0123456789abcdef";
                m_text += "\\u00";
                m_text += hex[c >> 4];
                m_text += hex[c & 0xf];
            }
            }
        }
        m_text.append(text.substr(plain));
        m_text += '"';
    }

private:
    static constexpr std::size_t flush_size = 64 * 1024;

    void write_double(double value) {
        if (!std::isfinite(value)) {
            m_text += "null";
            return;
        }
        if (value == 0) {
            m_text += '0';
            return;
        }
        std::array<char, 64> buffer{};
        const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                           std::chars_format::scientific);
        std::string_view form(buffer.data(), written.ptr);
        if (form.front() == '-') {
            m_text += '-';
            form.remove_prefix(1);
        }
        const auto e = form.find('e');
        std::string digits;
        for (char c : form.substr(0, e))
            if (c != '.')
                digits += c;
        int exponent = 0;
        std::from_chars(form.data() + e + 1 + (form[e + 1] == '+' ? 1 : 0),
                        form.data() + form.size(), exponent);
        const int k = static_cast<int>(digits.size());
        const int n = exponent + 1; // the value is 0.digits × 10^n
        if (k <= n && n <= 21) {
            m_text += digits;
            m_text.append(static_cast<std::size_t>(n - k), '0');
        } else if (0 < n && n <= 21) {
            m_text.append(digits, 0, static_cast<std::size_t>(n));
            m_text += '.';
            m_text.append(digits, static_cast<std::size_t>(n));
        } else if (-6 < n && n <= 0) {
            m_text += "0.";
            m_text.append(static_cast<std::size_t>(-n), '0');
            m_text += digits;
        } else {
            m_text += digits[0];
            if (k > 1) {
                m_text += '.';
                m_text.append(digits, 1);
            }
            m_text += n - 1 >= 0 ? "e+" : "e-";
            m_text += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
        }
    }

    TextSink &m_sink;
    std::string m_text;
};

// An object or array written member by member at `indent`, as JsPrettyWriter writes a whole one:
// so a backup's profiles and trades are written as each is read, never all held at once.
class OpenContainer {
public:
    OpenContainer(JsPrettyWriter &writer, std::size_t indent, bool object)
        : m_writer(writer), m_indent(indent), m_object(object) {
        m_writer.raw(object ? "{" : "[");
    }

    // Starts the next member (named `key` in an object); its value follows at indent + 2.
    void next(std::string_view key = {}) {
        m_writer.raw(m_empty ? "\n" : ",\n");
        m_empty = false;
        m_writer.spaces(m_indent + 2);
        if (m_object) {
            m_writer.write_string(key);
            m_writer.raw(": ");
        }
    }

    void close() {
        if (!m_empty) {
            m_writer.raw("\n");
            m_writer.spaces(m_indent);
        }
        m_writer.raw(m_object ? "}" : "]");
    }

private:
    JsPrettyWriter &m_writer;
    std::size_t m_indent;
    bool m_object;
    bool m_empty = true;
};

// Writes the payload of one profile entry at `indent`, each trade's images embedded just before
// the trade is written.
std::expected<void, CommandError> write_profile(JsPrettyWriter &writer, std::size_t indent,
                                                const DataDir &dir, const Json &entry,
                                                const std::function<void(BackupStep)> &step,
                                                bool without_missing,
                                                const std::atomic<bool> &stop) {
    auto payload = profile_payload(dir, entry);
    const std::string name = text_of(entry.value("name", Json()));
    if (!payload)
        return std::unexpected(payload.error());
    step(BackupStep::Screenshots);
    OpenContainer members(writer, indent, true);
    for (auto &[key, value] : payload->items()) {
        members.next(key);
        if (key != "trades") {
            writer.write(value, indent + 2);
            continue;
        }
        OpenContainer trades(writer, indent + 2, false);
        for (Json &trade : value) {
            if (auto embedded = embed_images(dir, trade, name, without_missing, stop); !embedded)
                return embedded;
            trades.next();
            writer.write(trade, indent + 4);
            trade = Json(); // its images are written: they need not wait for the rest
        }
        trades.close();
    }
    members.close();
    return {};
}

// The image places of a backup being read, by the members that lead there.
struct Frame {
    bool array;
    std::string key;          // the member being read, for an object
    std::size_t elements = 0; // the elements begun so far, for an array
};

bool is_key(const Frame &frame, std::string_view key) { return !frame.array && frame.key == key; }

// The index of the trade's frame when the frames lead below a trade: below "trades" (of the file
// or of one of its "profiles").
std::optional<std::size_t> trade_frame(const std::vector<Frame> &frames) {
    if (frames.size() >= 3 && is_key(frames[0], "trades") && frames[1].array)
        return 2;
    if (frames.size() >= 5 && is_key(frames[0], "profiles") && frames[1].array &&
        is_key(frames[2], "trades") && frames[3].array)
        return 4;
    return std::nullopt;
}

// Whether the frames end at a trade image place: the entry evidence's image, a section's image
// or an annotated gallery's image of a trade.
bool at_image_place(const std::vector<Frame> &frames) {
    const auto trade = trade_frame(frames);
    if (!trade)
        return false;
    const std::size_t t = *trade;
    const std::size_t rest = frames.size() - t;
    if (rest == 2)
        return is_key(frames[t], "entryEvidence") && is_key(frames[t + 1], "image");
    if (rest == 3)
        return is_key(frames[t], "charts") && !frames[t + 1].array &&
               frames[t + 1].key != "annotated" && is_key(frames[t + 2], "img");
    if (rest == 4)
        return is_key(frames[t], "charts") && is_key(frames[t + 1], "annotated") &&
               is_key(frames[t + 2], "imgs") && frames[t + 3].array;
    return false;
}

// The screenshot at the image place the frames end at, as the trader can find it: its trade (and
// profile) by number in the file, and its place in the trade.
std::string screenshot_place_text(const std::vector<Frame> &frames) {
    const std::size_t t = trade_frame(frames).value_or(0);
    if (t == 0)
        return "of this backup";
    std::string text = "of trade " + std::to_string(frames[t - 1].elements);
    if (t == 4)
        text += " of profile " + std::to_string(frames[1].elements);
    const std::size_t rest = frames.size() - t;
    if (rest == 2)
        return text + " (entry evidence)";
    if (rest == 4)
        return text + " (annotated image " + std::to_string(frames.back().elements) + ")";
    constexpr std::size_t longest_shown_key = 64;
    const std::string &section = frames[t + 1].key;
    if (section.size() > longest_shown_key || !is_valid_utf8(section))
        return text + " (a chart section)";
    return text + " (chart section \"" + section + "\")";
}

// The room a reader keeps for the string it reads between strings (an image's text is some
// hundred kilobytes).
constexpr std::size_t kept_token_room = std::size_t{4} << 20;

CommandError not_json_error() {
    return {ErrorCode::InvalidArgs, "That file is not a valid backup — could not read it"};
}

CommandError cancelled_error() { return {ErrorCode::Cancelled, std::string(cancelled_text)}; }

// Writes one staged image file beneath `root`. Not flushed one by one: store_staged_images
// flushes the file system once for all the images of a profile before the page writes the
// profile's document.
std::expected<void, CommandError> write_staged(const std::filesystem::path &root,
                                               const std::filesystem::path &path,
                                               std::string_view bytes) {
    auto opened = open_beneath(root, path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!opened)
        return std::unexpected(
            in_context("could not stage an image: ", system_error(opened.error())));
    FileDescriptor file = std::move(*opened);
    if (int error = write_all(file.get(), bytes); error != 0)
        return std::unexpected(in_context("could not stage an image: ", errno_error(error)));
    if (file.close() != 0)
        return std::unexpected(
            in_context("could not stage an image: ", system_error(last_error())));
    return {};
}

// Whether every byte of `text` is printable ASCII (a space to "~"); one pass without early exit,
// which the compiler turns into wide compares.
bool is_printable_ascii(std::string_view text) {
    unsigned char outside = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        outside |=
            static_cast<unsigned char>(byte < 0x20) | static_cast<unsigned char>(byte > 0x7e);
    }
    return outside == 0;
}

// The text of a JSON string token (quotes included), or nothing when it is not one.
std::optional<std::string> string_token_text(std::string_view token) {
    try {
        Json parsed = Json::parse(token);
        if (parsed.is_string())
            return std::move(parsed.get_ref<std::string &>());
    } catch (const nlohmann::json::exception &) {
    }
    return std::nullopt;
}

// A staged file's name: "<number>-<sha256>.<extension>.tmp"; answers the digest and extension.
std::optional<std::pair<std::string_view, std::string_view>>
staged_name_parts(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || !name.ends_with(".tmp"))
        return std::nullopt;
    for (char c : name.substr(0, dash))
        if (c < '0' || c > '9')
            return std::nullopt;
    const std::string_view rest = name.substr(dash + 1, name.size() - dash - 1 - 4);
    if (rest.size() < 66 || rest[64] != '.')
        return std::nullopt;
    const std::string_view digest = rest.substr(0, 64);
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    const std::string_view extension = rest.substr(65);
    if (extension != "png" && extension != "webp" && extension != "jpg")
        return std::nullopt;
    return std::pair{digest, extension};
}

// The memory the tree of a backup's text takes, counted by a pass of nlohmann's SAX parser that
// builds nothing: each container's object, each element or member at its size (the tree as
// ordered_json holds it once every vector is shrunk to its size), each string value's own object,
// and each string (key or value) past the short-string room at its length. The page builds its
// own tree of the same values from that text, at a cost of the same order. The pass stops as soon
// as the count passes the budget.
class TreeCost {
public:
    explicit TreeCost(std::size_t budget) : m_budget(budget) {}

    [[nodiscard]] bool passed_budget() const { return m_bytes > m_budget; }

    // The parser's events; each answers whether to read on.
    bool null() { return element(0); }
    bool boolean(bool) { return element(0); }
    bool number_integer(Json::number_integer_t) { return element(0); }
    bool number_unsigned(Json::number_unsigned_t) { return element(0); }
    bool number_float(Json::number_float_t, const Json::string_t &) { return element(0); }
    bool binary(Json::binary_t &) { return element(0); }
    // A value holds its string by pointer; a key is the member's own.
    bool string(Json::string_t &text) {
        return element(sizeof(Json::string_t) + malloc_overhead + text_room(text));
    }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool key(Json::string_t &name) {
        return !m_open.empty() && add(slot(m_open.back()) + text_room(name));
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::json::exception &) {
        return false;
    }

private:
    struct Open {
        bool array;
        bool empty = true;
    };

    static constexpr std::size_t malloc_overhead = 16;

    // One more element or member of `open`: the first also brings its vector's buffer.
    static std::size_t slot(Open &open) {
        const std::size_t buffer = open.empty ? malloc_overhead : 0;
        open.empty = false;
        return buffer + (open.array ? sizeof(Json) : sizeof(Json::object_t::value_type));
    }

    // A value taking `own` bytes besides its place: an element of an array takes a slot, a
    // member's value lives in the slot its key took.
    bool element(std::size_t own) {
        const bool in_array = !m_open.empty() && m_open.back().array;
        return add(own + (in_array ? slot(m_open.back()) : 0));
    }

    bool open(bool array) {
        const std::size_t own =
            (array ? sizeof(Json::array_t) : sizeof(Json::object_t)) + malloc_overhead;
        const bool within = element(own);
        m_open.push_back({array});
        return within;
    }

    bool close() {
        if (!m_open.empty())
            m_open.pop_back();
        return true;
    }

    bool add(std::size_t bytes) {
        m_bytes += bytes;
        return m_bytes <= m_budget;
    }

    static std::size_t text_room(const std::string &text) {
        constexpr std::size_t short_string_room = 15;
        return text.size() > short_string_room ? text.size() + 1 + malloc_overhead : 0;
    }

    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::vector<Open> m_open;
};

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// The longest data URL of an image within the limits: its base64 text and room for its header.
std::size_t image_text_limit(const BackupLimits &limits) {
    constexpr std::size_t header_room = 256;
    return static_cast<std::size_t>((limits.image_bytes + 2) / 3 * 4) + header_room;
}

std::string whole_mebibytes(std::size_t bytes) {
    return std::to_string((bytes + mebibyte - 1) / mebibyte) + " MB";
}

} // namespace

std::string backup_text_too_large_text(const BackupLimits &limits) {
    return "That backup is too large to restore: its text besides the screenshots passes " +
           whole_mebibytes(limits.text_bytes) + ", more than this app reads into memory.";
}

std::string backup_tree_too_large_text(std::size_t tree_bytes) {
    return "That backup cannot be restored: its text packs more values into its size than a "
           "backup this app writes, and reading them would take over " +
           whole_mebibytes(tree_bytes) + " of memory.";
}

std::expected<std::filesystem::path, Error> backup_staging_dir(const DataDir &dir) {
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / "backup-staging";
}

std::expected<void, CommandError> write_backup(const DataDir &dir, const Json &backup,
                                               TextSink &sink, const BackupProgress &progress,
                                               const std::atomic<bool> &stop,
                                               bool without_missing_images) {
    if (!dir)
        return std::unexpected(CommandError(dir.error()));
    if (!backup.is_object())
        return reject(ErrorCode::InvalidArgs, "The backup must be an object.");
    JsPrettyWriter writer(sink);
    OpenContainer file(writer, 0, true);
    for (const auto &[key, value] : backup.items()) {
        if (key == "profiles" && !value.is_array())
            return reject(ErrorCode::InvalidArgs, "The backup's profiles must be a list.");
        file.next(key);
        if (key != "profiles") {
            writer.write(value, 2);
            continue;
        }
        OpenContainer payloads(writer, 2, false);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (stop.load())
                return reject(ErrorCode::Cancelled, std::string(cancelled_text));
            const Json &entry = value[i];
            if (!entry.is_object())
                return reject(ErrorCode::InvalidArgs, "Each profile to back up must be an object.");
            const std::string name = text_of(entry.value("name", Json()));
            const auto step = [&](BackupStep now) {
                if (progress)
                    progress(i + 1, value.size(), name, now);
            };
            step(BackupStep::Profile);
            payloads.next();
            if (auto written =
                    write_profile(writer, 4, dir, entry, step, without_missing_images, stop);
                !written)
                return written;
        }
        payloads.close();
    }
    file.close();
    writer.flush();
    return {};
}

// What a reader holds between pieces: the file's text with its images taken out, the nesting
// and keys that lead to where it stands, and the string it is in.
struct BackupReader::State {
    State(std::filesystem::path root, std::filesystem::path folder, const std::atomic<bool> &stop,
          BackupLimits limits)
        : m_root(std::move(root)), m_folder(std::move(folder)), m_stop(stop), m_limits(limits) {}

    std::expected<void, CommandError> read(std::string_view piece);
    std::expected<StagedBackup, CommandError> finish();

private:
    // Reads on in the string being read from `at`; ends it at its closing quote.
    std::expected<void, CommandError> read_string(std::string_view piece, std::size_t &at);
    // The string just read whole: a key is followed, an image at an image place is staged.
    std::expected<void, CommandError> end_string();
    // Writes the image of the data URL `url_text`, at the image place `frames` end at, into the
    // folder; answers its staged reference.
    std::expected<std::string, CommandError> stage(std::string_view url_text,
                                                   const std::vector<Frame> &frames);
    // Ends the read with `error`, which every later call answers too.
    std::expected<void, CommandError> fail(CommandError error);

    std::filesystem::path m_root;
    std::filesystem::path m_folder;
    const std::atomic<bool> &m_stop;
    BackupLimits m_limits;
    std::optional<CommandError> m_failure;
    std::string m_rest; // the text read so far, each image taken replaced by its reference
    std::vector<Frame> m_frames;
    std::size_t m_staged = 0;
    bool m_expect_key = false;
    bool m_lost = false; // the nesting stopped making sense: the parser refuses the text
    bool m_in_string = false;
    std::string m_token;           // the string being read, without its quotes
    bool m_escaped_string = false; // it holds a backslash
    bool m_after_backslash = false;
};

BackupReader::BackupReader(std::filesystem::path root, std::filesystem::path folder,
                           const std::atomic<bool> &stop, BackupLimits limits)
    : m_state(std::make_unique<State>(std::move(root), std::move(folder), stop, limits)) {}

BackupReader::~BackupReader() = default;

std::expected<void, CommandError> BackupReader::read(std::string_view piece) {
    return m_state->read(piece);
}

std::expected<StagedBackup, CommandError> BackupReader::finish() { return m_state->finish(); }

std::expected<void, CommandError> BackupReader::State::read(std::string_view piece) {
    if (m_failure)
        return std::unexpected(*m_failure);
    if (m_stop.load())
        return fail(cancelled_error());
    std::size_t at = 0;
    while (at < piece.size() && !m_lost) {
        if (m_in_string) {
            if (auto ended = read_string(piece, at); !ended)
                return fail(std::move(ended.error()));
            continue;
        }
        const char c = piece[at++];
        m_rest += c;
        if (c == '"') {
            m_in_string = true;
            m_token.clear();
            m_escaped_string = false;
        } else if (c == '{' || c == '[') {
            // Deeper than any JSON text read here: the depth check on the rest refuses it.
            m_lost = m_frames.size() >= max_json_depth;
            m_frames.push_back({c == '[', {}, c == '[' ? 1U : 0U});
            m_expect_key = c == '{';
        } else if (c == '}' || c == ']') {
            m_lost = m_frames.empty();
            if (!m_lost)
                m_frames.pop_back();
            m_expect_key = false;
        } else if (c == ',') {
            m_expect_key = !m_frames.empty() && !m_frames.back().array;
            if (!m_frames.empty() && m_frames.back().array)
                ++m_frames.back().elements;
        } else if (c == ':') {
            m_expect_key = false;
        }
    }
    // The nesting stopped making sense: the rest goes to the parser as it is, which refuses it.
    if (at < piece.size())
        m_rest.append(piece.substr(at));
    // Only the text besides the images counts: they become files, however many there are. The
    // string being read counts too unless it is an image, which is held whole until it is staged
    // and so may take no more than the limit on its own.
    const bool image =
        m_in_string && at_image_place(m_frames) &&
        (m_token.starts_with(data_image_prefix) || data_image_prefix.starts_with(m_token));
    // An image is refused as soon as its text is longer than a screenshot may be, naming it.
    if (image && m_token.size() > image_text_limit(m_limits))
        return fail(
            {ErrorCode::InvalidArgs,
             screenshot_too_large_text(screenshot_place_text(m_frames), m_limits.image_bytes)});
    if (m_rest.size() + (image ? 0 : m_token.size()) > m_limits.text_bytes ||
        m_token.size() > m_limits.text_bytes)
        return fail({ErrorCode::InvalidArgs, backup_text_too_large_text(m_limits)});
    return {};
}

std::expected<void, CommandError> BackupReader::State::read_string(std::string_view piece,
                                                                   std::size_t &at) {
    if (m_escaped_string) {
        // Byte by byte: strings with escapes are rare and short.
        while (at < piece.size()) {
            const char c = piece[at++];
            if (c == '"' && !m_after_backslash) {
                m_in_string = false;
                return end_string();
            }
            m_token += c;
            m_after_backslash = c == '\\' && !m_after_backslash;
        }
        return {};
    }
    // No escape so far: the string runs to the next quote, read in whole runs (nine tenths of a
    // backup are image text, which then never goes through the JSON parser byte by byte).
    const std::string_view rest = piece.substr(at);
    const auto quote = rest.find('"');
    const auto backslash = rest.substr(0, quote).find('\\');
    if (backslash != std::string_view::npos) {
        m_token.append(rest.substr(0, backslash));
        at += backslash;
        m_escaped_string = true;
        return {};
    }
    if (quote == std::string_view::npos) {
        m_token.append(rest);
        at = piece.size();
        return {};
    }
    m_token.append(rest.substr(0, quote));
    at += quote + 1;
    m_in_string = false;
    return end_string();
}

std::expected<void, CommandError> BackupReader::State::end_string() {
    // The opening quote is in the rest already.
    const bool plain = !m_escaped_string && is_printable_ascii(m_token);
    if (m_expect_key && !m_frames.empty() && !m_frames.back().array) {
        auto key =
            plain ? std::optional<std::string>(m_token) : string_token_text("\"" + m_token + "\"");
        m_lost = !key;
        if (key)
            m_frames.back().key = std::move(*key);
    } else if (at_image_place(m_frames)) {
        // An image written with escapes (or with bytes past ASCII, which no image has) is read
        // as the parser reads a string; a string that is not one is left to the parser too.
        std::optional<std::string> decoded;
        if (!plain)
            decoded = string_token_text("\"" + m_token + "\"");
        const std::string_view text = plain     ? std::string_view(m_token)
                                      : decoded ? std::string_view(*decoded)
                                                : std::string_view();
        if (text.starts_with(data_image_prefix)) {
            auto reference = stage(text, m_frames);
            if (!reference)
                return std::unexpected(std::move(reference.error()));
            m_token = std::move(*reference);
        }
    }
    m_rest += m_token;
    m_rest += '"';
    // The room of one image's text serves the next; a larger one is not kept.
    if (m_token.capacity() > kept_token_room)
        m_token = std::string();
    m_token.clear();
    return {};
}

std::expected<std::string, CommandError>
BackupReader::State::stage(std::string_view url_text, const std::vector<Frame> &frames) {
    if (m_stop.load())
        return std::unexpected(cancelled_error());
    auto url = split_data_url(url_text);
    auto bytes = url ? base64_decode(url->payload) : std::unexpected(url.error());
    if (!url || !bytes)
        return reject(ErrorCode::InvalidArgs, "Malformed image data");
    if (bytes->size() > m_limits.image_bytes)
        return reject(
            ErrorCode::InvalidArgs,
            screenshot_too_large_text(screenshot_place_text(frames), m_limits.image_bytes));
    const std::string name = std::to_string(m_staged++) + "-" + sha256_hex(*bytes) + "." +
                             std::string(extension_of_mime(url->mime)) + ".tmp";
    // A cancel removes the folder while an image may be on its way into it.
    if (auto written = write_staged(m_root, m_folder / name, *bytes); !written)
        return std::unexpected(m_stop.load() ? cancelled_error() : std::move(written.error()));
    return std::string(staged_image_prefix) + name;
}

std::expected<void, CommandError> BackupReader::State::fail(CommandError error) {
    m_failure = error;
    return std::unexpected(std::move(error));
}

std::expected<StagedBackup, CommandError> BackupReader::State::finish() {
    if (m_failure)
        return std::unexpected(*m_failure);
    // A cancel during the last image's staging may let its write land in the removed folder:
    // the read is over, but what it staged is gone.
    if (m_stop.load())
        return std::unexpected(fail(cancelled_error()).error());
    if (m_in_string) // cut short inside a string: the parser refuses it
        m_rest += m_token;
    // Nested as deeply as the file: only whole strings were replaced.
    if (json_nesting_depth(m_rest) > max_json_depth)
        return std::unexpected(fail(not_json_error()).error());
    const std::size_t tree_budget =
        std::max(m_limits.tree_floor_bytes, m_rest.size() * m_limits.tree_per_text_byte);
    // The parser skips a byte order mark; the page's, reading the text in a reply, would not.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (m_rest.starts_with(byte_order_mark))
        m_rest.erase(0, byte_order_mark.size());
    TreeCost cost(tree_budget);
    const bool read = Json::sax_parse(m_rest.begin(), m_rest.end(), &cost);
    if (cost.passed_budget())
        return std::unexpected(
            fail({ErrorCode::InvalidArgs, backup_tree_too_large_text(tree_budget)}).error());
    if (!read)
        return std::unexpected(fail(not_json_error()).error());
    return StagedBackup{std::move(m_rest), m_staged};
}

std::expected<Json, CommandError> store_staged_images(const DataDir &dir,
                                                      const std::filesystem::path &folder,
                                                      std::string_view profile_id, Json trades) {
    auto root = screenshots_dir(dir);
    if (!root)
        return std::unexpected(CommandError(root.error()));
    if (!trades.is_array())
        return reject(ErrorCode::InvalidArgs, "The trades to store must be a list.");
    const std::string profile = sanitize_identifier(profile_id);
    std::vector<std::filesystem::path> written;
    std::map<std::string, std::string, std::less<>> moved; // staged name → stored path
    const auto undo = [&](CommandError error) -> std::expected<Json, CommandError> {
        for (const auto &path : written)
            (void)remove_file_beneath(*dir, path);
        return std::unexpected(std::move(error));
    };
    for (Json &trade : trades) {
        if (!trade.is_object())
            continue;
        const std::string trade_folder = sanitize_identifier(text_of(trade.value("id", Json())));
        std::optional<CommandError> failure;
        for_each_image_place(trade, [&](ImagePlace place) {
            if (failure || !place.image.is_string())
                return;
            const std::string &image = place.image.get_ref<const std::string &>();
            const std::string prefix =
                profile + "/" + trade_folder + "/" + sanitize_identifier(place.section) + "-";
            std::string relative;
            if (image.starts_with(staged_image_prefix)) {
                const std::string name = image.substr(staged_image_prefix.size());
                auto parts = staged_name_parts(name);
                if (!parts) {
                    failure = CommandError(ErrorCode::InvalidArgs, "Malformed image data");
                    return;
                }
                relative = prefix + std::string(parts->first) + "." + std::string(parts->second);
                const auto target = *root / relative;
                if (auto earlier = moved.find(name); earlier != moved.end()) {
                    // The same staged image twice: the second place gets a copy of the first.
                    auto bytes = read_file_beneath(*dir, *root / earlier->second);
                    auto stored = bytes ? write_file_beneath(*dir, target, *bytes,
                                                             target.filename().native() + ".tmp")
                                        : std::unexpected(system_error(bytes.error()));
                    if (!stored) {
                        failure = stored.error();
                        return;
                    }
                } else {
                    auto made =
                        open_folder_beneath(*dir, target.parent_path(), MissingFolders::Create);
                    auto renamed = made ? rename_beneath(*dir, folder / name, target)
                                        : std::unexpected(made.error());
                    if (!renamed) {
                        failure = CommandError(ErrorCode::Io, "could not store an image: " +
                                                                  renamed.error().message());
                        return;
                    }
                    moved.emplace(name, relative);
                }
            } else if (image.starts_with(data_image_prefix) || image.starts_with(file_ref_prefix)) {
                std::string mime;
                std::expected<std::string, CommandError> bytes;
                if (image.starts_with(file_ref_prefix)) {
                    mime = mime_of_path(image);
                    bytes = read_stored_image_bytes(dir, std::string_view(image).substr(5));
                } else {
                    auto url = split_data_url(image);
                    auto decoded = url ? base64_decode(url->payload) : std::unexpected(url.error());
                    if (!decoded)
                        bytes = std::unexpected(
                            CommandError(ErrorCode::InvalidArgs, "Malformed image data"));
                    else
                        bytes = std::move(*decoded);
                    if (url)
                        mime = url->mime;
                }
                if (!bytes) {
                    failure = bytes.error();
                    return;
                }
                relative = prefix + sha256_hex(*bytes) + "." + std::string(extension_of_mime(mime));
                const auto target = *root / relative;
                if (auto stored = write_file_beneath(*dir, target, *bytes,
                                                     target.filename().native() + ".tmp");
                    !stored) {
                    failure = stored.error();
                    return;
                }
            } else {
                return;
            }
            written.push_back(*root / relative);
            place.image = std::string(file_ref_prefix) + relative;
            if (place.gallery_index) {
                Json &paths = place.holder["persistedPaths"];
                if (!paths.is_array())
                    paths = Json::array();
                while (paths.size() <= *place.gallery_index)
                    paths.push_back(nullptr);
                paths[*place.gallery_index] = relative;
            } else {
                place.holder["persistedPath"] = relative;
            }
        });
        if (failure)
            return undo(std::move(*failure));
    }
    // One flush of the file system holding the images (their bytes and the renames that put them
    // in place) instead of one per image: the document that names them is written after this.
    if (!written.empty()) {
        FileDescriptor folder(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid() || ::syncfs(folder.get()) != 0)
            return undo(CommandError(ErrorCode::Io,
                                     "could not store the images: " + last_error().message()));
    }
    return trades;
}

} // namespace quillmark
