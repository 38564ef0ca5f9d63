// Large bridge messages joined from pieces. Each input line is "<window digit><query> <text>":
// the query is read as a piece address, and every piece read is added. A small model of the
// uploads checks that a whole message is exactly its pieces in order and that the bytes held
// stay under the cap.
#include <cstddef>
#include <cstdint>
#include <map>
#include <ranges>
#include <string>
#include <utility>

#include "fuzz_input.hpp"
#include "shell/gtk/message_pieces.hpp"

namespace quillmark::fuzz_targets::message_pieces {

int run(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t cap = 256;
    gtk::MessagePieces pieces(cap);
    std::map<std::pair<std::uint64_t, std::string>, std::string> model; // joined so far
    for (auto part : std::views::split(fuzzing::as_text(data, size), '\n')) {
        std::string_view line(part.begin(), part.end());
        if (line.empty())
            continue;
        std::uint64_t window = static_cast<unsigned char>(line.front()) % 4;
        line.remove_prefix(1);
        std::size_t space = line.find(' ');
        std::string_view query = line.substr(0, space);
        std::string_view text = space == std::string_view::npos ? "" : line.substr(space + 1);
        auto piece = gtk::read_piece_query(query);
        if (!piece || !*piece)
            continue;
        const gtk::MessagePiece &read = **piece;
        if (read.upload.empty() || read.upload.size() > 64)
            fuzzing::property_broken();
        auto key = std::make_pair(window, read.upload);
        auto added = pieces.add(window, read, text);
        if (!added) {
            model.erase(key);
        } else if (!*added) {
            if (read.index == 0)
                model[key].clear();
            model[key] += text;
        } else {
            std::string expected =
                (read.index == 0 ? std::string() : model[key]) + std::string(text);
            if (**added != expected)
                fuzzing::property_broken();
            model.erase(key);
        }
        if (pieces.held_bytes() > cap)
            fuzzing::property_broken();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::message_pieces
