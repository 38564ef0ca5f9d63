// The per-run secret that every bridge message of the app's own pages must carry.
#include "shell/gtk/run_key.hpp"

#include "shell/random_token.hpp"

namespace quillmark::gtk {

std::expected<RunKey, Error> RunKey::generate() {
    QUILLMARK_TRY(token, random_token_hex(32));
    return RunKey(std::move(token));
}

bool RunKey::matches(std::string_view candidate) const { return tokens_equal(candidate, m_text); }

} // namespace quillmark::gtk
