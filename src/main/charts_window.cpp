// The `charts` window commands. They run on the pool, one at a time (the context's charts lock):
// every window primitive is asked for on the main thread, and the waits between bringing the
// window forward and typing pass on the pool, so the window system never waits for them.
#include "main/charts_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "bridge/reply.hpp"
#include "main/on_main.hpp"
#include "platform/png.hpp"

namespace quillmark {
namespace {

using namespace std::chrono_literals;

// Pause between bring_forward and send in reset_charts_view, so that the change of focus can
// settle before any key is typed.
constexpr auto reset_wait = 120ms;
constexpr auto switch_wait = 180ms;
// A snapshot is drawn by the page's process; one that never comes back is a failed capture.
constexpr auto capture_bound = 10s;

// Virtual-key codes. They go into the first field of a KeyInput with a zero scan, while typed
// characters do the reverse: a zero key and the UTF-16 unit as the scan.
constexpr std::uint16_t enter_key = 13;
constexpr std::uint16_t alt_key = 18;
constexpr std::uint16_t r_key = 82;

// Decodes one UTF-8 sequence at `at`; none when it is not one.
std::optional<char32_t> decode_at(std::string_view text, std::size_t &at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Counts the continuation bytes from the lead byte's high bits: 0xE2 shifted right by 4 is
    // 0xE, so two follow. A stray continuation byte such as 0x80 matches no pattern and gives -1.
    int extra = lead < 0x80           ? 0
                : (lead >> 5) == 0x6  ? 1
                : (lead >> 4) == 0xe  ? 2
                : (lead >> 3) == 0x1e ? 3
                                      : -1;
    // The last byte of the sequence sits at `at + extra`, so that index must exist; text cut off
    // in the middle of a character is refused here, before the loop reads past its end.
    if (extra < 0 || at + extra >= text.size())
        return std::nullopt;
    // The mask keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for one, two or three further
    // bytes. E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
    char32_t value = extra == 0 ? lead : lead & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3f);
    }
    // `at` moves only on success and by at least one byte, which is what lets the loop in
    // code_points end.
    at += extra + 1;
    return value;
}

// Gives up on the whole text at the first bad sequence. Empty text is valid and gives an empty
// list, not nullopt.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        auto point = decode_at(text, at);
        // The bit patterns alone admit values that are not characters: F4 90 80 80 decodes to
        // 0x110000 and ED A0 80 to the surrogate 0xD800. With these refused, timeframe_keys can
        // split each point above 0xFFFF into exactly one surrogate pair.
        if (!point || *point > 0x10ffff || (*point >= 0xd800 && *point <= 0xdfff))
            return std::nullopt;
        points.push_back(*point);
    }
    return points;
}

// Unicode's White_Space characters, which trimming removes.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The largest count allowed for a unit, with zero meaning that the letter is no unit. Only
// capitals match, so the caller upper-cases first.
int unit_limit(char32_t unit) {
    switch (unit) {
    case 'D':
        return 365;
    case 'W':
        return 52;
    case 'M':
        return 12;
    default:
        return 0;
    }
}

// Shows, restores and focuses the `charts` window; answers `missing_text` (kind NotFound) when it
// is not there.
std::expected<void, Error> bring_forward(Shell &shell, std::string_view missing_text) {
    // The check and the three window calls run as one main-thread task, so no other main-thread
    // work can close the window between them. The result comes back through on_main, so the
    // caller's wait starts after the focus request.
    return on_main(shell, [&shell, missing_text]() -> std::expected<void, Error> {
        const std::string label(charts_window_label);
        if (!shell.has_window(label))
            return reject(ErrorCode::NotFound, std::string(missing_text));
        shell.show_window(label);
        shell.unminimize_window(label);
        shell.focus_window(label);
        return {};
    });
}

// Answers how many records the shell took; callers treat fewer than they passed as a failure.
// Capturing `keys` by reference works because on_main returns only once it has the lambda's
// result.
std::size_t send(Shell &shell, const std::vector<KeyInput> &keys) {
    return on_main(shell, [&shell, &keys] { return shell.send_keys(charts_window_label, keys); });
}

} // namespace

bool is_supported_charts_interval(std::string_view interval) {
    auto points = code_points(interval);
    if (!points)
        return false;
    auto begin = std::ranges::find_if_not(*points, is_white_space);
    // The backward search stops at `begin`, so text of nothing but white space leaves an empty
    // range instead of an end before its start.
    auto end = std::find_if_not(points->rbegin(), std::make_reverse_iterator(begin), is_white_space)
                   .base();
    std::vector<char32_t> text(begin, end);
    for (char32_t &c : text) {
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
    }
    std::size_t at = 0;
    if (at < text.size() && text[at] == '+')
        ++at;
    const std::size_t digits_start = at;
    std::uint32_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + (text[at] - '0');
        // Checked after each digit so that a long run of digits cannot overflow: the value is at
        // most 65535 before the next step, hence at most 655359 after it. Leading zeros keep it at
        // zero and pass.
        if (number > 65535)
            return false;
        ++at;
    }
    // Refuses text without digits, such as "D" or "+", and a zero count, such as "0" or "00W".
    if (at == digits_start || number == 0)
        return false;
    // A bare number is minutes, up to one day: "1440" passes and "1441" does not.
    if (at == text.size())
        return number <= 1440;
    // Exactly one character may follow the number, and it must be a unit: "52W" passes, "53W" is
    // over the limit, "1H" has no known unit and "1DD" is too long.
    return at + 1 == text.size() && unit_limit(text[at]) != 0 &&
           number <= static_cast<std::uint32_t>(unit_limit(text[at]));
}

// Does not check that the timeframe is supported; switch_charts_timeframe does that first. The
// check trims and upper-cases its own copy, so " 1d" is typed here with its space and small
// letter.
std::optional<std::vector<KeyInput>> timeframe_keys(std::string_view interval) {
    auto points = code_points(interval);
    if (!points)
        return std::nullopt;
    std::vector<KeyInput> keys;
    auto type_unit = [&keys](char32_t unit) {
        const auto scan = static_cast<std::uint16_t>(unit);
        keys.push_back({0, scan, KeyInput::unicode});
        keys.push_back({0, scan, KeyInput::unicode | KeyInput::key_up});
    };
    for (char32_t point : *points) {
        if (point < 0x10000) {
            type_unit(point);
        } else {
            // Points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
            // high bits give 0xD83D and whose low ten bits give 0xDE00.
            type_unit(0xd800 + ((point - 0x10000) >> 10));
            type_unit(0xdc00 + ((point - 0x10000) & 0x3ff));
        }
    }
    keys.push_back({enter_key, 0, 0});
    keys.push_back({enter_key, 0, KeyInput::key_up});
    return keys;
}

std::vector<KeyInput> reset_view_keys() {
    // R goes down and up while Alt is held, and Alt is released last, so the records leave no key
    // pressed.
    return {{alt_key, 0, 0},
            {r_key, 0, 0},
            {r_key, 0, KeyInput::key_up},
            {alt_key, 0, KeyInput::key_up}};
}

std::expected<ScreenRect, Error> capture_area(const ScreenRect &content,
                                              std::span<const ScreenRect> displays) {
    auto holds = [&content](const ScreenRect &display) {
        // The right and bottom edges are exclusive: a display at x 0 with width 1920 holds 1919
        // but not 1920, which belongs to a neighbour starting there.
        return content.x >= display.x && content.x < display.x + display.width &&
               content.y >= display.y && content.y < display.y + display.height;
    };
    auto display = std::ranges::find_if(displays, holds);
    if (display == displays.end())
        return reject(ErrorCode::NotFound,
                      "Could not find the display containing the Charts window.");
    ScreenRect relative{content.x - display->x, content.y - display->y, content.width,
                        content.height};
    // The top-left corner is already known to lie on the display, so only the far edges can cross.
    // On a display 1920 wide, a window 1000 wide fits at 920 but not at 921.
    if (relative.x + relative.width > display->width ||
        relative.y + relative.height > display->height) {
        return reject(ErrorCode::Refused, "The Charts window crosses display boundaries. Move it "
                                          "fully onto one display, then try again.");
    }
    return relative;
}

RgbaImage crop_rgba(const RgbaImage &image, int x, int y, int width, int height) {
    const int left = std::clamp(x, 0, image.width);
    const int top = std::clamp(y, 0, image.height);
    RgbaImage crop;
    // `left` is at most the image width, so the upper bound is never negative, as std::clamp
    // requires. With an image 100 wide, x 90 and width 20 give a crop 10 wide.
    crop.width = std::clamp(width, 0, image.width - left);
    crop.height = std::clamp(height, 0, image.height - top);
    const auto row = static_cast<std::size_t>(crop.width) * 4;
    crop.pixels.resize(row * static_cast<std::size_t>(crop.height));
    for (int line = 0; line < crop.height; ++line) {
        // The cast comes first so that the offset is computed in std::size_t; for a large image
        // the product could overflow int.
        const auto from = (static_cast<std::size_t>(top + line) * image.width + left) * 4;
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), row,
                    crop.pixels.begin() + static_cast<std::ptrdiff_t>(row * line));
    }
    return crop;
}

CommandResult reset_charts_view(const Args &, CallContext &ctx) {
    // Held through the wait and the typing, so that another charts command cannot move the focus
    // or mix its keys with these.
    std::scoped_lock one_at_a_time(ctx.app.charts_window);
    Shell &shell = ctx.app.shell;
    QUILLMARK_TRY_VOID(bring_forward(
        shell, "Charts window not found — open it from the Charts tab before batch capture."));
    std::this_thread::sleep_for(reset_wait);
    const auto keys = reset_view_keys();
    // Keys the window did not take were refused by the window system.
    if (send(shell, keys) < keys.size()) {
        return reject(ErrorCode::Io, "Windows could not reset the Charts view. Click inside the "
                                     "chart and try again.");
    }
    return Json(nullptr);
}

CommandResult switch_charts_timeframe(const Args &args, CallContext &ctx) {
    const std::string &interval = args.text("interval");
    // Checked before the lock and bring_forward, so a bad interval neither waits for another
    // command nor disturbs the window.
    if (!is_supported_charts_interval(interval))
        return reject(ErrorCode::InvalidArgs, std::string(unsupported_timeframe_text));
    auto keys = timeframe_keys(interval);
    if (!keys)
        return reject(ErrorCode::InvalidArgs, std::string(unsupported_timeframe_text));
    std::scoped_lock one_at_a_time(ctx.app.charts_window);
    Shell &shell = ctx.app.shell;
    QUILLMARK_TRY_VOID(bring_forward(shell, "Charts window not found — open it from the Charts "
                                            "tab before starting batch capture."));
    std::this_thread::sleep_for(switch_wait);
    if (send(shell, *keys) < keys->size()) {
        return reject(ErrorCode::Io, "Windows could not send the timeframe shortcut to Charts. "
                                     "Click inside the chart and try again.");
    }
    return Json(nullptr);
}

CommandResult capture_charts_window(const Args &, CallContext &ctx) {
    std::scoped_lock one_at_a_time(ctx.app.charts_window);
    Shell &shell = ctx.app.shell;
    using Placement = std::expected<std::optional<WindowPlacement>, Error>;
    // Two layers keep the outcomes apart: an error means the position could not be read, and an
    // empty optional means there is no window. Each gets its own message below.
    Placement placement = on_main(shell, [&shell]() -> Placement {
        if (!shell.has_window(charts_window_label))
            return std::nullopt;
        auto found = shell.window_placement(charts_window_label);
        if (!found)
            return std::unexpected(found.error());
        return std::move(*found);
    });
    if (!placement)
        return std::unexpected(
            in_context("Could not read the Charts window position: ", placement.error()));
    if (!*placement) {
        return reject(ErrorCode::NotFound,
                      "Charts window not found — open it from the Charts tab before capturing.");
    }
    const WindowPlacement &where = **placement;
    // Only the verdict matters here. The relative rectangle is dropped, because the snapshot is
    // asked for by window label and not by screen position.
    QUILLMARK_TRY_VOID(capture_area(where.content, where.displays));

    // Shared with the callback because this function may give up at capture_bound first; a late
    // answer then still finds a live promise to fill.
    auto captured = std::make_shared<std::promise<std::expected<RgbaImage, Error>>>();
    auto image = captured->get_future();
    // The main thread only starts the capture. The result arrives through the callback, so the
    // wait below holds up this pool thread and not the window system.
    shell.post_to_main([&shell, captured] {
        shell.capture_window(charts_window_label,
                             [captured](std::expected<RgbaImage, Error> taken) {
                                 captured->set_value(std::move(taken));
                             });
    });
    // The page's process that draws the snapshot gave no answer.
    if (image.wait_for(capture_bound) != std::future_status::ready)
        return reject(ErrorCode::Unreachable,
                      "Screen capture failed: the window was not drawn in time");
    auto pixels = image.get();
    if (!pixels)
        return std::unexpected(in_context("Screen capture failed: ", pixels.error()));
    // Cuts a snapshot larger than the content area down to it from the top-left corner; a smaller
    // snapshot keeps its own size.
    const RgbaImage crop = crop_rgba(*pixels, 0, 0, where.content.width, where.content.height);
    auto png = encode_png_rgba(crop.width, crop.height, crop.pixels);
    if (!png)
        return std::unexpected(in_context("Failed to encode captured image: ", png.error()));
    RawBytesReply reply(png->size());
    std::ranges::copy(std::as_bytes(std::span(*png)), reply.bytes().begin());
    return std::move(reply).finish();
}

} // namespace quillmark
