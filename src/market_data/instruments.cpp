// The instruments the candle cache knows, their feed price scales and their trading week.
#include "market_data/instruments.hpp"

#include <algorithm>
#include <array>

namespace quillmark {
namespace {

constexpr std::array<std::string_view, 45> instrument_codes = {
    "EURUSD",      "GBPUSD",       "AUDUSD",       "USDCAD",    "USDCHF",    "NZDUSD",
    "EURGBP",      "EURAUD",       "EURCAD",       "EURCHF",    "EURNZD",    "GBPAUD",
    "GBPCAD",      "GBPCHF",       "GBPNZD",       "AUDCAD",    "AUDCHF",    "AUDNZD",
    "CADCHF",      "NZDCAD",       "NZDCHF",       "USDJPY",    "EURJPY",    "GBPJPY",
    "AUDJPY",      "CADJPY",       "CHFJPY",       "NZDJPY",    "XAUUSD",    "XAGUSD",
    "BTCUSD",      "ETHUSD",       "LTCUSD",       "BCHUSD",    "XRPUSD",    "DEUIDXEUR",
    "GBRIDXGBP",   "FRAIDXEUR",    "JPNIDXJPY",    "HKGIDXHKD", "AUSIDXAUD", "CHEIDXCHF",
    "USA30IDXUSD", "USA500IDXUSD", "USATECHIDXUSD"};

constexpr std::array<std::string_view, 5> weekend_traders = {"BTCUSD", "ETHUSD", "LTCUSD", "XRPUSD",
                                                             "BCHUSD"};

constexpr std::array<std::string_view, 6> thousand_scale = {"XAUUSD", "XAGUSD", "BTCUSD",
                                                            "ETHUSD", "LTCUSD", "BCHUSD"};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

bool is_supported_instrument(std::string_view code) {
    return std::ranges::find(instrument_codes, code) != instrument_codes.end();
}

std::expected<std::string, Error> normalize_dukascopy_symbol(std::string_view text) {
    std::string code;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            code += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            code += c;
        }
    }
    if (!is_supported_instrument(code))
        return reject(ErrorCode::InvalidArgs, std::string(unsupported_symbol_message));
    return code;
}

double price_scale(std::string_view code) {
    if (code.size() >= 3 && code.ends_with("JPY"))
        return 1000.0;
    if (std::ranges::find(thousand_scale, code) != thousand_scale.end())
        return 1000.0;
    if (code.size() == 9 && code.substr(3, 3) == "IDX")
        return 1000.0;
    if (code.starts_with("USA") && code.ends_with("IDXUSD"))
        return 1000.0;
    return 100000.0;
}

bool is_closed_saturday(std::string_view code, Day day) {
    if (std::chrono::weekday(day) != std::chrono::Saturday)
        return false;
    return std::ranges::find(weekend_traders, code) == weekend_traders.end();
}

std::expected<PriceType, Error> parse_exact_price_type(std::string_view text) {
    if (text == "bid")
        return PriceType::Bid;
    if (text == "ask")
        return PriceType::Ask;
    if (text == "mid")
        return PriceType::Mid;
    return reject(ErrorCode::InvalidArgs, std::string(bad_price_type_message));
}

std::expected<PriceType, Error> parse_price_type(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    std::string lowered(text);
    for (char &c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return parse_exact_price_type(lowered);
}

std::string_view price_type_name(PriceType type) {
    switch (type) {
    case PriceType::Bid:
        return "bid";
    case PriceType::Ask:
        return "ask";
    case PriceType::Mid:
        return "mid";
    }
    return "mid";
}

} // namespace quillmark
