// The commands that drive the `charts` window, which shows an outside charting page: switching
// its timeframe and resetting its view by typing the page's shortcuts, and capturing its content
// as PNG bytes. The checks and key records are pure functions, tested on their own.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "shell/shell.hpp"

#include "platform/error.hpp"

namespace quillmark {

inline constexpr std::string_view unsupported_timeframe_text =
    "That timeframe is not supported. Use 1–1440 minutes, or a day/week/month timeframe such as "
    "1D, 1W, or 1M.";

// Whether `interval`, trimmed and upper-cased, is 1 to 1440 minutes ("+" and leading zeros
// allowed), or such a number followed by D (1 to 365), W (1 to 52) or M (1 to 12).
[[nodiscard]] bool is_supported_charts_interval(std::string_view interval);

// The key records that type `interval` exactly as given (each UTF-16 unit down and up), then
// Enter; none when the text is not UTF-8.
[[nodiscard]] std::optional<std::vector<KeyInput>> timeframe_keys(std::string_view interval);

// Alt+R down and up: the charting page's reset-view shortcut.
[[nodiscard]] std::vector<KeyInput> reset_view_keys();

// The content area relative to the first display that holds its top-left corner, or why it
// cannot be captured there: no display holds it (kind NotFound), or it crosses the display's
// edge (kind Refused).
[[nodiscard]] std::expected<ScreenRect, Error> capture_area(const ScreenRect &content,
                                                            std::span<const ScreenRect> displays);

// The part of `image` at (x, y) of `width` x `height`, clamped to the image.
[[nodiscard]] RgbaImage crop_rgba(const RgbaImage &image, int x, int y, int width, int height);

CommandResult reset_charts_view(const Args &args, CallContext &ctx);
CommandResult switch_charts_timeframe(const Args &args, CallContext &ctx);
CommandResult capture_charts_window(const Args &args, CallContext &ctx);

} // namespace quillmark
