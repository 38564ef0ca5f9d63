// The market-data records on disk and in replies: cache summaries, coverage indexes, manifests.
#include "market_data/records.hpp"

#include <set>

#include "platform/beneath.hpp"

namespace quillmark {
namespace {

// A record on disk that does not read as its kind is damaged: the page says so and lets the
// trader download the data again.
std::unexpected<Error> damaged(std::string text) {
    return reject(ErrorCode::Damaged, std::move(text));
}

// Reads fields by name from an object, or by position from an array of exactly `count` values.
class FieldReader {
public:
    FieldReader(const Json &value, std::size_t count) : m_value(value), m_count(count) {}

    [[nodiscard]] std::expected<void, Error> check_shape() const {
        if (m_value.is_array()) {
            if (m_value.size() != m_count) {
                return damaged("invalid length " + std::to_string(m_value.size()) + ", expected " +
                               std::to_string(m_count) + " elements");
            }
            return {};
        }
        if (!m_value.is_object())
            return damaged("invalid type, expected a map");
        return {};
    }

    // The field, or null when it is absent.
    [[nodiscard]] const Json *field(std::size_t position, const char *key) const {
        if (m_value.is_array())
            return &m_value[position];
        auto found = m_value.find(key);
        return found == m_value.end() ? nullptr : &*found;
    }

    std::expected<std::string, Error> text(std::size_t position, const char *key) const {
        const Json *v = field(position, key);
        if (!v)
            return damaged(missing(key));
        if (!v->is_string())
            return damaged(wrong(key, "a string"));
        return v->get<std::string>();
    }

    std::expected<std::uint64_t, Error> count(std::size_t position, const char *key) const {
        const Json *v = field(position, key);
        if (!v)
            return damaged(missing(key));
        if (v->is_number_unsigned())
            return v->get<std::uint64_t>();
        if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
            return static_cast<std::uint64_t>(v->get<std::int64_t>());
        }
        return damaged(wrong(key, "a non-negative whole number"));
    }

    std::expected<std::vector<std::string>, Error> texts(std::size_t position,
                                                         const char *key) const {
        const Json *v = field(position, key);
        if (!v)
            return damaged(missing(key));
        if (!v->is_array())
            return damaged(wrong(key, "a sequence"));
        std::vector<std::string> out;
        out.reserve(v->size());
        for (const Json &item : *v) {
            if (!item.is_string())
                return damaged(wrong(key, "a sequence of strings"));
            out.push_back(item.get<std::string>());
        }
        return out;
    }

    std::expected<std::optional<Candle>, Error> candle(std::size_t position,
                                                       const char *key) const {
        const Json *v = field(position, key);
        if (!v || v->is_null())
            return std::optional<Candle>();
        auto candle = candle_from_json(*v);
        if (!candle)
            return damaged(wrong(key, "a candle"));
        return candle;
    }

private:
    static std::string missing(const char *key) {
        return std::string("missing field `") + key + "`";
    }
    static std::string wrong(const char *key, const char *expected) {
        return std::string("invalid type for `") + key + "`, expected " + expected;
    }

    const Json &m_value;
    std::size_t m_count;
};

#define QM_READ(target, expression)                                                                \
    do {                                                                                           \
        auto read_value = (expression);                                                            \
        if (!read_value)                                                                           \
            return std::unexpected(read_value.error());                                            \
        target = std::move(*read_value);                                                           \
    } while (false)

Json texts_to_json(const std::vector<std::string> &texts) {
    Json out = Json::array();
    for (const std::string &text : texts)
        out.push_back(text);
    return out;
}

std::expected<ProfileMarketManifest, Error> market_manifest_from_json(const Json &value) {
    FieldReader reader(value, 4);
    QUILLMARK_TRY_VOID(reader.check_shape());
    ProfileMarketManifest out;
    QM_READ(out.price_type, reader.text(0, "priceType"));
    QM_READ(out.requested_from, reader.text(1, "requestedFrom"));
    QM_READ(out.requested_to, reader.text(2, "requestedTo"));
    QM_READ(out.downloaded_days, reader.texts(3, "downloadedDays"));
    return out;
}

} // namespace

std::expected<Json, Error> parse_record_json(std::string_view text) {
    if (text.size() > max_json_bytes)
        return damaged("JSON text is too large");
    // The parser would stop at a NUL byte and ignore the rest.
    if (text.find('\0') != std::string_view::npos)
        return damaged("a NUL byte in JSON text");
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    bool too_deep = false;
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, Json &parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth > static_cast<int>(max_json_depth))
            too_deep = true;
        if (event == Event::object_start)
            open_objects.emplace_back();
        if (event == Event::object_end && !open_objects.empty())
            open_objects.pop_back();
        if (event == Event::key && !open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        return !too_deep;
    };
    try {
        Json value = Json::parse(text, watch);
        if (too_deep)
            return damaged("JSON text is nested too deeply");
        if (duplicate)
            return damaged("duplicate field in a record");
        return value;
    } catch (const nlohmann::json::exception &error) {
        return damaged(json_error_text(error));
    }
}

Json cache_summary_to_json(const CacheSummary &s) {
    Json out = Json::object();
    out["id"] = s.id;
    out["source"] = s.source;
    out["symbol"] = s.symbol;
    out["priceType"] = s.price_type;
    out["timeframe"] = s.timeframe;
    out["fromDate"] = s.from_date;
    out["toDate"] = s.to_date;
    out["candleCount"] = s.candle_count;
    out["missingDays"] = texts_to_json(s.missing_days);
    out["duplicateCount"] = s.duplicate_count;
    out["invalidCount"] = s.invalid_count;
    out["downloadedBytes"] = s.downloaded_bytes;
    out["storedBytes"] = s.stored_bytes;
    out["durationMs"] = s.duration_ms;
    out["createdAt"] = s.created_at;
    out["first"] = s.first ? candle_to_json(*s.first) : Json(nullptr);
    out["last"] = s.last ? candle_to_json(*s.last) : Json(nullptr);
    return out;
}

std::expected<CacheSummary, Error> cache_summary_from_json(const Json &value) {
    FieldReader reader(value, 17);
    QUILLMARK_TRY_VOID(reader.check_shape());
    CacheSummary s;
    QM_READ(s.id, reader.text(0, "id"));
    QM_READ(s.source, reader.text(1, "source"));
    QM_READ(s.symbol, reader.text(2, "symbol"));
    QM_READ(s.price_type, reader.text(3, "priceType"));
    QM_READ(s.timeframe, reader.text(4, "timeframe"));
    QM_READ(s.from_date, reader.text(5, "fromDate"));
    QM_READ(s.to_date, reader.text(6, "toDate"));
    QM_READ(s.candle_count, reader.count(7, "candleCount"));
    QM_READ(s.missing_days, reader.texts(8, "missingDays"));
    QM_READ(s.duplicate_count, reader.count(9, "duplicateCount"));
    QM_READ(s.invalid_count, reader.count(10, "invalidCount"));
    QM_READ(s.downloaded_bytes, reader.count(11, "downloadedBytes"));
    QM_READ(s.stored_bytes, reader.count(12, "storedBytes"));
    QM_READ(s.duration_ms, reader.count(13, "durationMs"));
    QM_READ(s.created_at, reader.text(14, "createdAt"));
    QM_READ(s.first, reader.candle(15, "first"));
    QM_READ(s.last, reader.candle(16, "last"));
    return s;
}

Json coverage_index_to_json(const CoverageIndex &index) {
    Json out = Json::object();
    out["version"] = index.version;
    out["symbol"] = index.symbol;
    out["priceType"] = index.price_type;
    out["coveredDays"] = texts_to_json(index.covered_days);
    out["updatedAt"] = index.updated_at;
    return out;
}

std::expected<CoverageIndex, Error> coverage_index_from_json(const Json &value) {
    FieldReader reader(value, 5);
    QUILLMARK_TRY_VOID(reader.check_shape());
    CoverageIndex index;
    QM_READ(index.version, reader.count(0, "version"));
    QM_READ(index.symbol, reader.text(1, "symbol"));
    QM_READ(index.price_type, reader.text(2, "priceType"));
    QM_READ(index.covered_days, reader.texts(3, "coveredDays"));
    QM_READ(index.updated_at, reader.text(4, "updatedAt"));
    return index;
}

Json profile_manifest_to_json(const ProfileDataManifest &manifest) {
    Json markets = Json::object();
    for (const auto &[symbol, market] : manifest.markets) {
        Json entry = Json::object();
        entry["priceType"] = market.price_type;
        entry["requestedFrom"] = market.requested_from;
        entry["requestedTo"] = market.requested_to;
        entry["downloadedDays"] = texts_to_json(market.downloaded_days);
        markets[symbol] = std::move(entry);
    }
    Json out = Json::object();
    out["profileId"] = manifest.profile_id;
    out["updatedAt"] = manifest.updated_at;
    out["markets"] = std::move(markets);
    return out;
}

std::expected<ProfileDataManifest, Error> profile_manifest_from_json(const Json &value) {
    FieldReader reader(value, 3);
    QUILLMARK_TRY_VOID(reader.check_shape());
    ProfileDataManifest manifest;
    QM_READ(manifest.profile_id, reader.text(0, "profileId"));
    QM_READ(manifest.updated_at, reader.text(1, "updatedAt"));
    const Json *markets = reader.field(2, "markets");
    if (!markets)
        return damaged("missing field `markets`");
    if (!markets->is_object())
        return damaged("invalid type for `markets`, expected a map");
    for (const auto &[symbol, entry] : markets->items()) {
        auto market = market_manifest_from_json(entry);
        if (!market)
            return std::unexpected(market.error());
        manifest.markets.insert_or_assign(symbol, std::move(*market));
    }
    return manifest;
}

std::expected<CacheSummary, Error> read_cache_summary(std::string_view text) {
    QUILLMARK_TRY(json, parse_record_json(text));
    return cache_summary_from_json(json);
}

std::expected<CoverageIndex, Error> read_coverage_index(std::string_view text) {
    QUILLMARK_TRY(json, parse_record_json(text));
    return coverage_index_from_json(json);
}

std::expected<std::string, Error> read_file_text(const std::filesystem::path &root,
                                                 const std::filesystem::path &path) {
    auto text = read_file_beneath(root, path);
    if (!text)
        return std::unexpected(system_error(text.error()));
    return std::move(*text);
}

} // namespace quillmark
