// The `charts` window commands against a recording shell: the timeframe table, the key records,
// bringing the window forward before typing, placement on the displays and the PNG capture.
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "bridge/reply.hpp"
#include "bridge/settings.hpp"
#include "main/charts_window.hpp"
#include "support/null_shell.hpp"

namespace quillmark {
namespace {

using testing_support::NullShell;

constexpr std::string_view switch_not_found =
    "Charts window not found — open it from the Charts tab before starting batch capture.";

// A shell whose `charts` window may be open; it records what was done to it in order.
class ChartsShell : public NullShell {
public:
    bool has_window(std::string_view label) const override {
        return label == "main" || (label == "charts" && charts_open);
    }
    void show_window(std::string_view label) override {
        steps.push_back("show " + std::string(label));
    }
    void unminimize_window(std::string_view label) override {
        steps.push_back("unminimize " + std::string(label));
    }
    void focus_window(std::string_view label) override {
        steps.push_back("focus " + std::string(label));
    }
    std::size_t send_keys(std::string_view label, std::span<const KeyInput> keys) override {
        steps.push_back("keys " + std::string(label));
        sent.insert(sent.end(), keys.begin(), keys.end());
        return std::min(keys.size(), accepted);
    }
    std::expected<WindowPlacement, Error> window_placement(std::string_view) const override {
        return placement;
    }
    void capture_window(std::string_view label, ImageCaptured done) override {
        steps.push_back("capture " + std::string(label));
        done(image);
    }

    bool charts_open = true;
    std::size_t accepted = 1000;
    std::vector<std::string> steps;
    std::vector<KeyInput> sent;
    std::expected<WindowPlacement, Error> placement =
        WindowPlacement{{100, 50, 3, 2}, {{0, 0, 1600, 1200}}};
    std::expected<RgbaImage, Error> image;
};

class ChartsCommands : public ::testing::Test {
protected:
    CommandResult call(CommandBody body, std::optional<std::string> interval = std::nullopt) {
        Args args;
        if (interval)
            args.set("interval", *interval);
        CallContext ctx{m_app, "main", {}};
        return body(args, ctx);
    }

    ChartsShell shell;
    Settings m_settings;
    AppContext m_app{shell, m_settings, std::filesystem::path("/nonexistent")};
};

KeyInput down(char16_t unit) { return {0, static_cast<std::uint16_t>(unit), KeyInput::unicode}; }
KeyInput up(char16_t unit) {
    return {0, static_cast<std::uint16_t>(unit), KeyInput::unicode | KeyInput::key_up};
}
const KeyInput enter_down{13, 0, 0};
const KeyInput enter_up{13, 0, KeyInput::key_up};

TEST_F(ChartsCommands, TimeframesAreCheckedBeforeTheWindowIsLookedFor) {
    shell.charts_open = false;
    const char *accepted[] = {"1",   "1440", " 60 ", "+15", "0005",  "1d",
                              "52W", "12M",  "365D", "1w",  "0001D", "\u00a030\u3000"};
    for (const char *interval : accepted) {
        auto result = call(switch_charts_timeframe, interval);
        ASSERT_FALSE(result) << interval;
        EXPECT_EQ(result.error().message, switch_not_found) << interval;
        EXPECT_EQ(result.error().code, ErrorCode::NotFound) << interval;
    }
    const char *refused[] = {"0",
                             "1441",
                             "1H",
                             "0D",
                             "366D",
                             "53W",
                             "13M",
                             "D",
                             "",
                             "15m",
                             "+",
                             "++5",
                             "-5",
                             "5 D",
                             "65536",
                             "99999999999999999999",
                             "1.5",
                             "60\xF0\x9F\x93\x88",
                             "\xF0\x9F\x93\x88"};
    for (const char *interval : refused) {
        auto result = call(switch_charts_timeframe, interval);
        ASSERT_FALSE(result) << interval;
        EXPECT_EQ(result.error().message, unsupported_timeframe_text) << interval;
        EXPECT_EQ(result.error().code, ErrorCode::InvalidArgs) << interval;
    }
    EXPECT_TRUE(shell.steps.empty()) << "a refused timeframe never reached the window";
}

TEST_F(ChartsCommands, TheTimeframeIsTypedAsGivenAfterTheWindowComesForward) {
    ASSERT_TRUE(call(switch_charts_timeframe, " 60 "));
    EXPECT_EQ(shell.steps, (std::vector<std::string>{"show charts", "unminimize charts",
                                                     "focus charts", "keys charts"}));
    EXPECT_EQ(shell.sent,
              (std::vector<KeyInput>{down(' '), up(' '), down('6'), up('6'), down('0'), up('0'),
                                     down(' '), up(' '), enter_down, enter_up}));
}

TEST_F(ChartsCommands, KeysTheWindowDidNotTakeAreReported) {
    shell.accepted = 3;
    auto switched = call(switch_charts_timeframe, "5");
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), Error(ErrorCode::Io, "Windows could not send the timeframe "
                                                     "shortcut to Charts. Click inside the chart "
                                                     "and try again."));
    auto reset = call(reset_charts_view);
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error(), Error(ErrorCode::Io, "Windows could not reset the Charts view. Click "
                                                  "inside the chart and try again."));
}

TEST_F(ChartsCommands, ResetRestoresTheWindowThenSendsAltR) {
    ASSERT_TRUE(call(reset_charts_view));
    EXPECT_EQ(shell.steps, (std::vector<std::string>{"show charts", "unminimize charts",
                                                     "focus charts", "keys charts"}));
    EXPECT_EQ(shell.sent,
              (std::vector<KeyInput>{
                  {18, 0, 0}, {82, 0, 0}, {82, 0, KeyInput::key_up}, {18, 0, KeyInput::key_up}}));
    shell.charts_open = false;
    auto missing = call(reset_charts_view);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              Error(ErrorCode::NotFound,
                    "Charts window not found — open it from the Charts tab before batch capture."));
}

TEST(ChartsKeys, CharactersBeyondTheBasicPlaneAreTwoUnits) {
    auto keys = timeframe_keys("\xF0\x9F\x93\x88");
    ASSERT_TRUE(keys);
    EXPECT_EQ(*keys, (std::vector<KeyInput>{down(0xd83d), up(0xd83d), down(0xdcc8), up(0xdcc8),
                                            enter_down, enter_up}));
    EXPECT_FALSE(timeframe_keys("\xff"));
}

TEST(ChartsPlacement, TheContentMustLieOnOneDisplay) {
    const std::vector<ScreenRect> displays{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        ScreenRect content;
        std::expected<ScreenRect, Error> expected;
    };
    const Error crosses(ErrorCode::Refused, "The Charts window crosses display boundaries. Move it "
                                            "fully onto one display, then try again.");
    const Error nowhere(ErrorCode::NotFound,
                        "Could not find the display containing the Charts window.");
    const Case cases[] = {
        {{10, 20, 800, 600}, ScreenRect{10, 20, 800, 600}},
        {{2000, 100, 1000, 900}, ScreenRect{80, 100, 1000, 900}},
        {{1920, 0, 1280, 1024}, ScreenRect{0, 0, 1280, 1024}},
        {{1500, 100, 800, 600}, std::unexpected(crosses)},
        {{100, 900, 800, 600}, std::unexpected(crosses)},
        {{-5, 10, 100, 100}, std::unexpected(nowhere)},
        {{3200, 10, 100, 100}, std::unexpected(nowhere)},
        {{1930, 1024, 10, 10}, std::unexpected(nowhere)},
    };
    for (const Case &item : cases)
        EXPECT_EQ(capture_area(item.content, displays), item.expected) << item.content.x;
}

RgbaImage solid(int width, int height, std::array<std::uint8_t, 4> colour) {
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    return image;
}

TEST(ChartsCrop, TheCropIsClampedToTheImage) {
    RgbaImage image = solid(4, 3, {1, 2, 3, 255});
    image.pixels[(1 * 4 + 2) * 4] = 99; // (2, 1)
    RgbaImage crop = crop_rgba(image, 2, 1, 10, 10);
    EXPECT_EQ(crop.width, 2);
    EXPECT_EQ(crop.height, 2);
    EXPECT_EQ(crop.pixels[0], 99);
    EXPECT_EQ(crop_rgba(image, 9, 9, 2, 2).pixels.size(), 0u);
}

// Decodes a PNG file into RGBA pixels.
RgbaImage decode_png(const std::string &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_RGBA;
    RgbaImage pixels{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    pixels.pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.pixels.data(), 0, nullptr));
    return pixels;
}

TEST_F(ChartsCommands, ACaptureAnswersThePngOfTheContentArea) {
    shell.image = solid(5, 4, {200, 30, 40, 255});
    auto result = call(capture_charts_window);
    ASSERT_TRUE(result) << result.error().message;
    const std::string envelope = reply_envelope(std::move(result));
    EXPECT_EQ(reply_content_type(envelope), "application/octet-stream") << "sent as bytes";
    ASSERT_TRUE(envelope.starts_with(bytes_reply_head));
    const std::string file = envelope.substr(bytes_reply_head.size());
    RgbaImage decoded = decode_png(file);
    EXPECT_EQ(decoded.width, 3) << "cropped to the content area";
    EXPECT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.pixels, solid(3, 2, {200, 30, 40, 255}).pixels);
    EXPECT_EQ(shell.steps, (std::vector<std::string>{"capture charts"})) << "never brought forward";
}

TEST_F(ChartsCommands, CaptureFailuresKeepTheirTextsAndKinds) {
    shell.image = reject(ErrorCode::Failed, "the page could not be drawn");
    EXPECT_EQ(call(capture_charts_window).error(),
              Error(ErrorCode::Failed, "Screen capture failed: the page could not be drawn"));
    shell.placement = reject(ErrorCode::NotFound, "the window is not shown");
    EXPECT_EQ(call(capture_charts_window).error(),
              Error(ErrorCode::NotFound,
                    "Could not read the Charts window position: the window is not shown"));
    shell.placement = WindowPlacement{{1500, 1100, 300, 300}, {{0, 0, 1600, 1200}}};
    EXPECT_EQ(call(capture_charts_window).error(),
              Error(ErrorCode::Refused, "The Charts window crosses display boundaries. Move it "
                                        "fully onto one display, then try again."));
    shell.charts_open = false;
    EXPECT_EQ(call(capture_charts_window).error(),
              Error(ErrorCode::NotFound,
                    "Charts window not found — open it from the Charts tab before capturing."));
}

} // namespace
} // namespace quillmark
