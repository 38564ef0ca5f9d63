// The per-run secret that every bridge message of the app's own pages must carry.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace quillmark::gtk {

// 256 random bits as hex, made once per process. Only the top frame of the app's own pages
// learns it (a user script injects it there), so a message from any other frame that reaches
// the handler cannot carry it. Never logged.
class RunKey {
public:
    [[nodiscard]] static std::expected<RunKey, Error> generate();

    [[nodiscard]] const std::string &text() const { return m_text; }
    // Constant-time comparison with what a message carried.
    [[nodiscard]] bool matches(std::string_view candidate) const;

private:
    explicit RunKey(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

} // namespace quillmark::gtk
