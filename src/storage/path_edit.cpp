// Reading path edits from the page's JSON and applying them to a document.
#include "storage/path_edit.hpp"

#include <array>
#include <iterator>
#include <utility>

namespace quillmark {
namespace {

// The count includes the last segment, so a path of 16 passes through 15 containers below the root
// before the member it names, and a path of 17 is refused.
constexpr std::size_t max_path_segments = 16;
constexpr std::array<std::string_view, 3> forbidden_segments = {"__proto__", "constructor",
                                                                "prototype"};

// Checks only the shape. An empty array or a forbidden name passes here and is caught by
// is_safe_edit_path.
std::expected<std::vector<std::string>, Error> read_path(const Json &path) {
    if (!path.is_array())
        return reject(ErrorCode::InvalidArgs, "`path` must be an array of texts");
    std::vector<std::string> segments;
    segments.reserve(path.size());
    for (const Json &segment : path) {
        if (!segment.is_string())
            return reject(ErrorCode::InvalidArgs, "`path` must be an array of texts");
        segments.push_back(segment.get<std::string>());
    }
    return segments;
}

std::expected<bool, Error> read_remove(const Json &remove) {
    if (!remove.is_boolean())
        return reject(ErrorCode::InvalidArgs, "`remove` must be true or false");
    return remove.get<bool>();
}

// A null `value` or `remove` pointer means the record lacked that member. A record with only a
// path therefore sets null, and `remove` given as false is the same as leaving it out. A value
// given beside a true `remove` is kept in the edit, but apply_path_edit does not use it.
std::expected<PathEdit, Error> make_update(const Json &path, const Json *value,
                                           const Json *remove) {
    auto segments = read_path(path);
    if (!segments)
        return std::unexpected(segments.error());
    PathEdit update{std::move(*segments), value ? *value : Json(nullptr), false, ListItem::None};
    if (remove) {
        auto flag = read_remove(*remove);
        if (!flag)
            return std::unexpected(flag.error());
        update.remove = *flag;
    }
    return update;
}

// The pointer leads into `object` and holds only while that object is unchanged. A member that
// holds null still gives a pointer, so {"addItem": null} counts as a list edit of the item null.
const Json *member(const Json &object, const char *name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Reading and writing records both go through this table, so a kind added here is understood in
// both directions. ListItem::None must stay out of it: path_edit_record would otherwise take a
// plain update for a list edit.
constexpr std::array<std::pair<const char *, ListItem>, 4> list_edit_names = {{
    {"addItem", ListItem::Add},
    {"removeItem", ListItem::Remove},
    {"putEntry", ListItem::PutEntry},
    {"removeEntry", ListItem::RemoveEntry},
}};

bool is_entry(const Json &value) {
    if (!value.is_object())
        return false;
    auto id = value.find("id");
    return id != value.end() && id->is_string();
}

// The is_entry test has to come first, because reading "id" from a constant object without that
// member is undefined.
bool is_entry_of(const Json &value, const Json &id) { return is_entry(value) && value["id"] == id; }

// {path, addItem}, {path, removeItem}, {path, putEntry} or {path, removeEntry}: one list item or
// entry, with nothing else to do.
std::expected<PathEdit, Error> make_list_edit(const Json &record, const Json &path) {
    // The caller has already found a list member through is_list_edit, so `value` is set once the
    // loop ends and may be dereferenced below. The loop runs through the whole table rather than
    // stopping at the first match, so that a record with both addItem and removeItem is refused.
    const Json *value = nullptr;
    ListItem kind = ListItem::None;
    for (const auto &[name, item] : list_edit_names) {
        const Json *found = member(record, name);
        if (!found)
            continue;
        if (value) {
            return reject(
                ErrorCode::InvalidArgs,
                "an update either sets or removes a member, or adds or removes one list item");
        }
        value = found;
        kind = item;
    }
    // Presence alone counts: even `remove` set to false beside a list member is refused.
    if (member(record, "value") || member(record, "remove")) {
        return reject(
            ErrorCode::InvalidArgs,
            "an update either sets or removes a member, or adds or removes one list item");
    }
    auto segments = read_path(path);
    if (!segments)
        return std::unexpected(segments.error());
    if (kind == ListItem::PutEntry && !is_entry(*value))
        return reject(ErrorCode::InvalidArgs, "`putEntry` must be an object with a text `id`");
    if (kind == ListItem::RemoveEntry && !value->is_string())
        return reject(ErrorCode::InvalidArgs, "`removeEntry` must be a text id");
    return PathEdit{std::move(*segments), *value, false, kind};
}

bool is_list_edit(const Json &record) {
    for (const auto &entry : list_edit_names) {
        if (member(record, entry.first))
            return true;
    }
    return false;
}

// `entry` must have passed is_entry and must not lie inside `list`, whose elements are moved out
// while `id` still refers into `entry`. With the ids a, b, a in the list, putting a new a gives
// new a, b: the first match sets the place and the later one is dropped.
void put_entry(Json &list, const Json &entry) {
    if (!list.is_array()) {
        list = Json::array({entry});
        return;
    }
    const Json &id = entry["id"];
    Json kept = Json::array();
    bool placed = false;
    for (Json &value : list) {
        if (!is_entry_of(value, id)) {
            kept.push_back(std::move(value));
        } else if (!placed) {
            kept.push_back(entry);
            placed = true;
        }
    }
    if (!placed)
        kept.push_back(entry);
    list = std::move(kept);
}

// Each branch above the last part returns, so what remains is ListItem::Add. An edit of kind None
// must not come here, as it would be added as an item; apply_path_edit tests for that.
void apply_list_edit(Json &list, const PathEdit &edit) {
    if (edit.item == ListItem::PutEntry) {
        put_entry(list, edit.value);
        return;
    }
    if (edit.item == ListItem::RemoveEntry) {
        if (list.is_array()) {
            Json kept = Json::array();
            for (Json &value : list) {
                if (!is_entry_of(value, edit.value))
                    kept.push_back(std::move(value));
            }
            list = std::move(kept);
        }
        return;
    }
    if (edit.item == ListItem::Remove) {
        if (list.is_array()) {
            Json kept = Json::array();
            for (Json &value : list) {
                // Items are compared as JSON values, not as text, so removing 1 also removes 1.0.
                if (value != edit.value)
                    kept.push_back(std::move(value));
            }
            list = std::move(kept);
        }
        return;
    }
    if (!list.is_array())
        list = Json::array();
    for (const Json &value : list) {
        if (value == edit.value)
            return;
    }
    list.push_back(edit.value);
}

} // namespace

std::expected<PathEdit, Error> read_path_edit(const Json &record) {
    if (record.is_object()) {
        const Json *path = member(record, "path");
        if (!path)
            return reject(ErrorCode::InvalidArgs, "missing field `path`");
        if (is_list_edit(record))
            return make_list_edit(record, *path);
        return make_update(*path, member(record, "value"), member(record, "remove"));
    }
    if (record.is_array()) {
        if (record.size() != 2 && record.size() != 3) {
            return reject(ErrorCode::InvalidArgs,
                          "an update array holds path, value and optionally remove");
        }
        // The array form has no way to name a list edit. Its second element is always taken as the
        // value, so a removal is written as [path, null, true].
        return make_update(record[0], &record[1], record.size() == 3 ? &record[2] : nullptr);
    }
    return reject(ErrorCode::InvalidArgs, "an update must be an object or an array");
}

// An edit of kind None matches nothing in the table and falls through to the value form. `value`
// is written even for a removal, and `remove` only when true, since make_update reads a missing
// one as false.
Json path_edit_record(const PathEdit &edit) {
    Json record = Json::object();
    record["path"] = edit.path;
    for (const auto &[name, item] : list_edit_names) {
        if (item == edit.item) {
            record[name] = edit.value;
            return record;
        }
    }
    record["value"] = edit.value;
    if (edit.remove)
        record["remove"] = true;
    return record;
}

// The first bad record ends the reading and no edits are answered. Its index counts from zero, so
// a fault in the third record is reported with "update 2: ". The result must be taken out of the
// std::any as exactly PathEdits.
std::expected<std::any, Error> read_path_edits(const Json &records) {
    PathEdits updates;
    updates.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto update = read_path_edit(records[i]);
        if (!update)
            return std::unexpected(
                in_context("update " + std::to_string(i) + ": ", update.error()));
        updates.push_back(std::move(*update));
    }
    return std::any(std::move(updates));
}

// apply_path_edit relies on the refusal of an empty path, because it reads the last segment
// without a check. Segments are compared whole and with their case, at every depth of the path.
bool is_safe_edit_path(const std::vector<std::string> &path) {
    if (path.empty() || path.size() > max_path_segments)
        return false;
    for (const std::string &segment : path) {
        for (std::string_view forbidden : forbidden_segments) {
            if (segment == forbidden)
                return false;
        }
    }
    return true;
}

void set_member(Json &object, std::string_view key, Json value) {
    object[std::string(key)] = std::move(value);
}

// Removing b from the members a, b, c, d leaves a, d, c.
void remove_member(Json &object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end())
        return;
    auto last = std::prev(object.end());
    if (found == last) {
        object.erase(found);
        return;
    }
    // ordered_json erases by shifting; rebuild so the last member fills the gap instead.
    const std::string last_key = last.key();
    Json rebuilt = Json::object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        // The last member's value was already moved into the gap, so copying on from here would
        // add an emptied duplicate under its key.
        if (member == last)
            break;
        if (member == found) {
            rebuilt[last_key] = std::move(*last);
        } else {
            rebuilt[member.key()] = std::move(*member);
        }
    }
    object = std::move(rebuilt);
}

// The path must have passed is_safe_edit_path. For the path a, b, c the loop steps through a and
// b, and c is then edited in the container reached. Containers are created for removals too:
// removing a, b from an empty document leaves {"a": {}}.
void apply_path_edit(Json &document, const PathEdit &edit) {
    Json *container = &document;
    for (std::size_t i = 0; i + 1 < edit.path.size(); ++i) {
        if (!container->is_object())
            *container = Json::object();
        auto found = container->find(edit.path[i]);
        if (found == container->end()) {
            set_member(*container, edit.path[i], Json::object());
            // Adding a member can move the object's storage, so the earlier iterator is no longer
            // usable and the member is looked up again.
            found = container->find(edit.path[i]);
        }
        container = &*found;
    }
    if (!container->is_object())
        *container = Json::object();
    if (edit.item != ListItem::None) {
        auto found = container->find(edit.path.back());
        if (found != container->end()) {
            apply_list_edit(*found, edit);
        } else if (edit.item == ListItem::Add || edit.item == ListItem::PutEntry) {
            set_member(*container, edit.path.back(), Json::array({edit.value}));
        }
    } else if (edit.remove) {
        remove_member(*container, edit.path.back());
    } else {
        set_member(*container, edit.path.back(), edit.value);
    }
}

} // namespace quillmark
