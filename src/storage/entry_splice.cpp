// Entry edits on a document's text: the members of the root and the elements of one list are
// found by a scanner that builds nothing, and only the edited stretches are written anew.
#include "storage/entry_splice.hpp"

#include <cstddef>
#include <vector>

#include "platform/huge_pages.hpp"

namespace quillmark {
namespace {

constexpr std::size_t none = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool is_scalar_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' ||
           c == 'E';
}

// Where things are in one text; every position answered is inside it, `none` when the text does
// not have the form asked for.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    [[nodiscard]] std::size_t skip_space(std::size_t at) const {
        while (at < m_text.size() && is_space(m_text[at]))
            ++at;
        return at;
    }

    // The end of the string whose opening quote is at `at`: the first quote after it that an odd
    // run of backslashes does not escape. Quotes are looked for a stretch at a time, since most of
    // a journal's bytes are the text of its notes.
    [[nodiscard]] std::size_t string_end(std::size_t at) const {
        std::size_t from = at + 1;
        for (;;) {
            const std::size_t quote = m_text.find('"', from);
            if (quote == none)
                return none;
            std::size_t backslashes = 0;
            while (quote - backslashes > at + 1 && m_text[quote - backslashes - 1] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return quote + 1;
            from = quote + 1;
        }
    }

    // The end of the value that begins at `at`.
    [[nodiscard]] std::size_t value_end(std::size_t at, std::size_t depth) const {
        if (at >= m_text.size())
            return none;
        const char c = m_text[at];
        if (c == '"')
            return string_end(at);
        if (c == '{' || c == '[') {
            if (depth >= max_json_depth)
                return none;
            std::size_t close = none;
            const bool ok = for_each_item(
                at,
                [&](std::size_t, std::size_t, std::size_t value) {
                    return value_end(value, depth + 1);
                },
                &close);
            return ok ? close : none;
        }
        std::size_t end = at;
        while (end < m_text.size() && is_scalar_byte(m_text[end]))
            ++end;
        return end == at ? none : end;
    }

    // Calls item(key_begin, key_end, value_begin) -> value_end for every member (keys: none for a
    // list's elements) of the object or list opening at `at`; `end` becomes the position after
    // its closing bracket. False when the text does not have that form.
    template <typename Item>
    [[nodiscard]] bool for_each_item(std::size_t at, Item item, std::size_t *end = nullptr) const {
        const bool object = m_text[at] == '{';
        const char close = object ? '}' : ']';
        std::size_t i = skip_space(at + 1);
        if (i < m_text.size() && m_text[i] == close) {
            if (end)
                *end = i + 1;
            return true;
        }
        for (;;) {
            std::size_t key = none;
            std::size_t key_end = none;
            if (object) {
                if (i >= m_text.size() || m_text[i] != '"')
                    return false;
                key = i;
                key_end = string_end(i);
                if (key_end == none)
                    return false;
                i = skip_space(key_end);
                if (i >= m_text.size() || m_text[i] != ':')
                    return false;
                i = skip_space(i + 1);
            }
            if (i >= m_text.size())
                return false; // a text cut short after a comma or a colon
            const std::size_t value_end = item(key, key_end, i);
            if (value_end == none)
                return false;
            i = skip_space(value_end);
            if (i >= m_text.size())
                return false;
            if (m_text[i] == close) {
                if (end)
                    *end = i + 1;
                return true;
            }
            if (m_text[i] != ',')
                return false;
            i = skip_space(i + 1);
        }
    }

private:
    std::string_view m_text;
};

struct Span {
    std::size_t begin = none;
    std::size_t end = none;
};

// The text of a string token, its escapes read.
std::optional<std::string> string_of(std::string_view token) {
    if (token.find('\\') == std::string_view::npos)
        return std::string(token.substr(1, token.size() - 2));
    auto parsed = parse_json_limited(token);
    if (!parsed || !parsed->is_string())
        return std::nullopt;
    return parsed->get<std::string>();
}

// The members of the object opening at `at` (the last of duplicate names counts, as the parser
// keeps it), and where it closes.
struct Members {
    std::vector<std::pair<std::string, Span>> list;
    std::size_t begin = none;
    std::size_t end = none;

    [[nodiscard]] const Span *find(std::string_view name) const {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->first == name)
                return &it->second;
        }
        return nullptr;
    }
};

// The elements of a list, each with its entry id (an object's text `id`) when it has one.
struct ListElements {
    std::vector<Span> spans;
    std::vector<std::optional<std::string>> ids;
};

// The end of the value at `at` (a list when `list` is given: its elements are noted there in
// the same pass; any other value leaves it empty).
std::size_t scan_value(std::string_view text, std::size_t at, std::size_t depth,
                       ListElements *list);

// The members of the object opening at `at` (the last of duplicate names counts, as the parser
// keeps it), and where it closes. The list value of the member `listed` has its elements noted.
std::optional<Members> members_of(std::string_view text, std::size_t at, std::size_t depth,
                                  std::string_view listed = {}, ListElements *list = nullptr) {
    const Scanner scan(text);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    Members members;
    members.begin = at;
    bool named = true;
    const bool ok = scan.for_each_item(
        at,
        [&](std::size_t key, std::size_t key_end, std::size_t value) {
            auto name = string_of(text.substr(key, key_end - key));
            if (!name) {
                named = false;
                return none;
            }
            std::size_t end = none;
            if (list && *name == listed) {
                *list = {};
                end = scan_value(text, value, depth, list);
            } else {
                end = scan.value_end(value, depth);
            }
            members.list.emplace_back(std::move(*name), Span{value, end});
            return end;
        },
        &members.end);
    if (!ok || !named)
        return std::nullopt;
    return members;
}

// Whether the key token `key` (quotes included) names `name`; nothing when its escapes cannot be
// read.
std::optional<bool> key_is(std::string_view key, std::string_view name) {
    if (key.find('\\') == std::string_view::npos)
        return key.substr(1, key.size() - 2) == name;
    auto text = string_of(key);
    if (!text)
        return std::nullopt;
    return *text == name;
}

// The value of the member `id` of the object opening at `at` (the last of duplicate names, as the
// parser keeps it), read as members_of reads it but keeping no other member: a list holds
// thousands of such objects. `end` becomes where the object closes, `none` when it is not one.
std::optional<Span> id_member_of(std::string_view text, std::size_t at, std::size_t depth,
                                 std::size_t &end) {
    const Scanner scan(text);
    std::optional<Span> found;
    end = none;
    std::size_t close = none;
    const bool ok = scan.for_each_item(
        at,
        [&](std::size_t key, std::size_t key_end, std::size_t value) {
            const auto is_id = key_is(text.substr(key, key_end - key), "id");
            if (!is_id)
                return none;
            const std::size_t value_end = scan.value_end(value, depth);
            if (*is_id)
                found = Span{value, value_end};
            return value_end;
        },
        &close);
    if (ok)
        end = close;
    return found;
}

std::size_t scan_value(std::string_view text, std::size_t at, std::size_t depth,
                       ListElements *list) {
    const Scanner scan(text);
    if (at >= text.size() || text[at] != '[')
        return scan.value_end(at, depth);
    std::size_t close = none;
    const bool ok = scan.for_each_item(
        at,
        [&](std::size_t, std::size_t, std::size_t value) {
            std::optional<std::string> id;
            std::size_t end = none;
            if (text[value] == '{') {
                const std::optional<Span> found = id_member_of(text, value, depth + 2, end);
                if (end == none)
                    return none;
                if (found && text[found->begin] == '"')
                    id = string_of(text.substr(found->begin, found->end - found->begin));
            } else {
                end = scan.value_end(value, depth + 1);
            }
            list->spans.push_back({value, end});
            list->ids.push_back(std::move(id));
            return end;
        },
        &close);
    return ok ? close : none;
}

// dump_pretty of `value` as written `levels` levels deep.
std::optional<std::string> pretty_at(const Json &value, std::size_t levels) {
    auto text = dump_pretty(value);
    if (!text)
        return std::nullopt;
    const std::string indent(levels * 2, ' ');
    std::string out;
    out.reserve(text->size() + text->size() / 16);
    for (char c : *text) {
        out.push_back(c);
        if (c == '\n')
            out += indent;
    }
    return out;
}

std::optional<std::string> name_token(const std::string &name) {
    auto text = dump_pretty(Json(name));
    if (!text)
        return std::nullopt;
    return *text;
}

// `out` emptied, with room for `size` bytes. A profile's text runs to megabytes and fresh memory is
// slow to touch a 4 KiB page at a time, so new room is backed by huge pages, and a text kept
// between edits keeps its room.
void make_room(std::string &out, std::size_t size) {
    out.clear();
    if (out.capacity() >= size)
        return;
    out.reserve(size);
    advise_huge_pages(out.data(), out.capacity());
}

void replaced(std::string_view text, const Span &span, std::string_view with, std::string &out) {
    make_room(out, text.size() - (span.end - span.begin) + with.size());
    out.append(text.substr(0, span.begin)).append(with).append(text.substr(span.end));
}

// The member `name` of the object `object`, whose members stand `levels` levels deep, set to
// `value`: in its place, or last. Answers where the value stands in `out`.
std::optional<Span> set_member_text(std::string_view text, const Members &object,
                                    std::size_t levels, const std::string &name, const Json &value,
                                    std::string &out) {
    auto written = pretty_at(value, levels);
    auto token = name_token(name);
    if (!written || !token)
        return std::nullopt;
    if (const Span *member = object.find(name)) {
        replaced(text, *member, *written, out);
        return Span{member->begin, member->begin + written->size()};
    }
    const std::string indent(levels * 2, ' ');
    const std::string entry = *token + ": " + *written;
    if (object.list.empty()) {
        const std::string opened = "{\n" + indent;
        const std::string close(levels * 2 - 2, ' ');
        replaced(text, {object.begin, object.end}, opened + entry + "\n" + close + "}", out);
        const std::size_t end = object.begin + opened.size() + entry.size();
        return Span{end - written->size(), end};
    }
    const std::size_t after = object.list.back().second.end;
    const std::string separator = ",\n" + indent;
    replaced(text, {after, after}, separator + entry, out);
    const std::size_t end = after + separator.size() + entry.size();
    return Span{end - written->size(), end};
}

// The member at `path` below the root set to `value`, found through the objects on the way. Where
// a member on the way is missing, it is set to the objects the rest of the path makes, as
// apply_path_edit makes them; a member on the way that is there but no object (a list of trades)
// is never replaced by an edit made for something inside it: false.
std::optional<Span> set_path_text(std::string_view text, const Members &root,
                                  const std::vector<std::string> &path, const Json &value,
                                  std::string &out) {
    const Members *object = &root;
    Members inner;
    std::size_t levels = 1;
    for (std::size_t i = 0;; ++i) {
        const Span *member = object->find(path[i]);
        if (i + 1 < path.size() && member && text[member->begin] != '{')
            return std::nullopt;
        if (i + 1 < path.size() && member) {
            auto next = members_of(text, member->begin, levels + 1);
            if (!next)
                return std::nullopt;
            inner = std::move(*next);
            object = &inner;
            ++levels;
            continue;
        }
        Json placed = value;
        for (std::size_t j = path.size() - 1; j > i; --j) {
            Json outer = Json::object();
            outer[path[j]] = std::move(placed);
            placed = std::move(outer);
        }
        return set_member_text(text, *object, levels, path[i], placed, out);
    }
}

// The text with the list at `list`, whose members' object stands `levels` levels deep (the root's
// own members: 1), written again from the kept elements and, at `put_at` (or last when it is the
// number kept), the entry `put`. `placed` gets where each element stands in `out`; answers where
// the list ends there.
std::size_t with_list(std::string_view text, const Span &list, std::size_t levels,
                      const std::vector<Span> &kept, std::size_t put_at, const std::string *put,
                      std::string &out, std::vector<Span> &placed) {
    std::vector<std::string_view> pieces;
    pieces.reserve(kept.size() + 1);
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        if (put && i == put_at)
            pieces.emplace_back(*put);
        if (i < kept.size())
            pieces.push_back(text.substr(kept[i].begin, kept[i].end - kept[i].begin));
    }
    constexpr std::string_view empty_list = "[]";
    const std::string element_indent((levels + 1) * 2, ' ');
    const std::string list_open = "[\n" + element_indent;
    const std::string element_separator = ",\n" + element_indent;
    const std::string list_close = "\n" + std::string(levels * 2, ' ') + "]";
    std::size_t size = text.size() - (list.end - list.begin);
    if (pieces.empty()) {
        size += empty_list.size();
    } else {
        size +=
            list_open.size() + list_close.size() + (pieces.size() - 1) * element_separator.size();
        for (std::string_view piece : pieces)
            size += piece.size();
    }
    make_room(out, size);
    placed.clear();
    placed.reserve(pieces.size());
    out.append(text.substr(0, list.begin));
    if (pieces.empty()) {
        out.append(empty_list);
    } else {
        out.append(list_open);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                out.append(element_separator);
            placed.push_back({out.size(), out.size() + pieces[i].size()});
            out.append(pieces[i]);
        }
        out.append(list_close);
    }
    const std::size_t end = out.size();
    out.append(text.substr(list.end));
    return end;
}

// The id an entry edit names.
std::string entry_id_of(const PathEdit &edit) {
    return edit.item == ListItem::PutEntry ? edit.value["id"].get<std::string>()
                                           : edit.value.get<std::string>();
}

// The list `list` (its elements noted in `elements`, its members' object `levels` deep) with the
// entry edit `edit` applied, written into `out`: the entries of its id removed and, for a put, the
// entry in the first one's place or last. `elements` then tells where they stand in `out`; answers
// where the list ends there, `none` when the entry cannot be written.
std::size_t with_entry_edit(std::string_view text, const Span &list, std::size_t levels,
                            ListElements &elements, const PathEdit &edit, std::string &out) {
    const std::string id = entry_id_of(edit);
    std::vector<Span> kept;
    std::vector<std::optional<std::string>> kept_ids;
    kept.reserve(elements.spans.size() + 1);
    kept_ids.reserve(elements.spans.size() + 1);
    std::size_t put_at = none;
    for (std::size_t i = 0; i < elements.spans.size(); ++i) {
        if (elements.ids[i] != id) {
            kept.push_back(elements.spans[i]);
            kept_ids.push_back(elements.ids[i]);
        } else if (put_at == none) {
            put_at = kept.size();
        }
    }
    std::optional<std::string> entry;
    if (edit.item == ListItem::PutEntry) {
        entry = pretty_at(edit.value, levels + 1);
        if (!entry)
            return none;
        if (put_at == none)
            put_at = kept.size();
        kept_ids.insert(kept_ids.begin() + static_cast<std::ptrdiff_t>(put_at), id);
    }
    std::vector<Span> placed;
    const std::size_t end = with_list(text, list, levels, kept, entry ? put_at : none,
                                      entry ? &*entry : nullptr, out, placed);
    elements.spans = std::move(placed);
    elements.ids = std::move(kept_ids);
    return end;
}

// An entry of the list at `path` below the root, reached through objects (a market's drawings
// inside the backtest state), put or removed. Where a member on the way is missing, it is set to
// the objects the rest of the path makes (for a put, around a list of the entry), as
// apply_path_edit makes them; a member on the way that is there but no object is never
// replaced by an edit made for something inside it: false.
bool edit_nested_entry(std::string_view text, const Members &root, const PathEdit &edit,
                       std::string &out) {
    const Members *object = &root;
    Members inner;
    std::size_t levels = 1;
    const std::vector<std::string> &path = edit.path;
    const auto unchanged = [&] {
        replaced(text, {0, 0}, {}, out);
        return true;
    };
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const Span *member = object->find(path[i]);
        if (!member) {
            if (edit.item == ListItem::PutEntry)
                return set_path_text(text, root, path, Json::array({edit.value}), out).has_value();
            const std::vector<std::string> way(path.begin(), path.end() - 1);
            return set_path_text(text, root, way, Json::object(), out).has_value();
        }
        if (text[member->begin] != '{')
            return false;
        auto next = members_of(text, member->begin, levels + 1);
        if (!next)
            return false;
        inner = std::move(*next);
        object = &inner;
        ++levels;
    }
    const Span *list = object->find(path.back());
    if (!list || text[list->begin] != '[') {
        if (edit.item != ListItem::PutEntry)
            return unchanged();
        return set_member_text(text, *object, levels, path.back(), Json::array({edit.value}), out)
            .has_value();
    }
    ListElements elements;
    if (scan_value(text, list->begin, levels, &elements) != list->end)
        return false;
    return with_entry_edit(text, *list, levels, elements, edit, out) != none;
}

} // namespace

struct EntryIndexData {
    std::string list; // the root member whose entries are noted
    Members root;
    ListElements elements;
};

namespace {

// Moves `at` along a member set that wrote `value` (where it stands in the new text) for the
// member `name`, the text growing by `grown` (negative when it shrank): what follows the member
// moves by as much. False when the set replaced the noted list itself, whose entries are then
// unknown.
bool moved_along_member_set(EntryIndexData &at, const std::string &name, Span value,
                            std::ptrdiff_t grown) {
    if (name == at.list)
        return false;
    const auto shift = [grown](std::size_t &place) {
        place = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(place) + grown);
    };
    Span *member = nullptr;
    for (auto it = at.root.list.rbegin(); it != at.root.list.rend() && !member; ++it) {
        if (it->first == name)
            member = &it->second;
    }
    if (!member) {
        // Added last: everything noted stands before it.
        at.root.list.emplace_back(name, value);
        shift(at.root.end);
        return true;
    }
    if (const Span *list = at.root.find(at.list); list && list->begin > member->begin) {
        for (Span &element : at.elements.spans) {
            shift(element.begin);
            shift(element.end);
        }
    }
    for (auto &other : at.root.list) {
        if (other.second.begin > member->begin) {
            shift(other.second.begin);
            shift(other.second.end);
        }
    }
    *member = value;
    shift(at.root.end);
    return true;
}

// Applies `edit` to `text` into `out`. `index`, when it notes the edited list, stands for reading
// `text`; afterwards it notes where things stand in `out`, or is emptied.
bool apply_one(std::string_view text, const PathEdit &edit, std::string &out,
               std::unique_ptr<EntryIndexData> &index) {
    const bool entry_edit = edit.item == ListItem::PutEntry || edit.item == ListItem::RemoveEntry;
    if (edit.path.empty() || edit.remove || (edit.item != ListItem::None && !entry_edit))
        return false;
    // Only a list of the root is noted in the index; an entry of a list further in is edited like a
    // member set of the root member around it.
    const bool root_list = entry_edit && edit.path.size() == 1;
    const std::string &name = edit.path.front();
    std::unique_ptr<EntryIndexData> at = std::move(index);
    // A member set finds the root's members in any index; an entry edit needs its own list's.
    if (!at || (root_list && at->list != name)) {
        at = std::make_unique<EntryIndexData>();
        at->list = name;
        const std::size_t open = Scanner(text).skip_space(0);
        auto root = members_of(text, open, 1, name, root_list ? &at->elements : nullptr);
        if (!root || Scanner(text).skip_space(root->end) != text.size())
            return false;
        at->root = std::move(*root);
    }
    if (!root_list) {
        // A member set beside an entry list (a trade save sets the last pair used, a reflection
        // its week) keeps the list's entries noted, moved along, so the next trade save scans
        // nothing either. The root member the edit went into is what moves the rest.
        const bool noted = at->list != name && !at->elements.spans.empty();
        const Span *before = at->root.find(name);
        const std::optional<Span> old = before ? std::optional<Span>(*before) : std::nullopt;
        std::optional<Span> value;
        if (entry_edit) {
            if (!edit_nested_entry(text, at->root, edit, out))
                return false;
            // A root member the put made is not noted: the index goes.
            if (!old)
                return true;
        } else {
            value = set_path_text(text, at->root, edit.path, edit.value, out);
            if (!value)
                return false;
        }
        const auto grown =
            static_cast<std::ptrdiff_t>(out.size()) - static_cast<std::ptrdiff_t>(text.size());
        const Span top =
            old ? Span{old->begin,
                       static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old->end) + grown)}
                : *value;
        if (noted && moved_along_member_set(*at, name, top, grown))
            index = std::move(at);
        return true;
    }
    Span *list = nullptr;
    for (auto it = at->root.list.rbegin(); it != at->root.list.rend() && !list; ++it) {
        if (it->first == name)
            list = &it->second;
    }
    const bool is_list = list && text[list->begin] == '[';
    if (edit.item == ListItem::PutEntry && !is_list)
        return set_member_text(text, at->root, 1, name, Json::array({edit.value}), out).has_value();
    if (!is_list) {
        replaced(text, {0, 0}, {}, out);
        return true;
    }
    const std::size_t end = with_entry_edit(text, *list, 1, at->elements, edit, out);
    if (end == none)
        return false;
    // What follows the list moved by as much as the list grew or shrank.
    const Span before = *list;
    for (auto &member : at->root.list) {
        if (member.second.begin > before.begin) {
            member.second.begin = member.second.begin + end - before.end;
            member.second.end = member.second.end + end - before.end;
        }
    }
    at->root.end = at->root.end + end - before.end;
    list->end = end;
    index = std::move(at);
    return true;
}

} // namespace

EntryIndex::EntryIndex() = default;
EntryIndex::~EntryIndex() = default;
EntryIndex::EntryIndex(EntryIndex &&) noexcept = default;
EntryIndex &EntryIndex::operator=(EntryIndex &&) noexcept = default;

bool EntryIndex::notes(std::string_view list) const {
    return data && data->list == list && !data->elements.spans.empty();
}

bool splice_entry_edits_into(std::string_view text, std::span<const PathEdit> edits,
                             std::string &out, EntryIndex &index) {
    if (edits.empty()) {
        replaced(text, {0, 0}, {}, out);
        return true;
    }
    // Each edit reads the text the one before it wrote, taking turns between `out` and one more
    // text so that the last lands in `out`; the stored text itself is not copied.
    std::string other;
    std::string_view current = text;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        std::string &target = (edits.size() - 1 - i) % 2 == 0 ? out : other;
        if (!apply_one(current, edits[i], target, index.data)) {
            index.data.reset();
            return false;
        }
        current = target;
    }
    return true;
}

bool splice_entry_edits_into(std::string_view text, std::span<const PathEdit> edits,
                             std::string &out) {
    EntryIndex index;
    return splice_entry_edits_into(text, edits, out, index);
}

std::optional<std::string> splice_entry_edits(std::string_view text,
                                              std::span<const PathEdit> edits) {
    std::string out;
    if (!splice_entry_edits_into(text, edits, out))
        return std::nullopt;
    return out;
}

} // namespace quillmark
