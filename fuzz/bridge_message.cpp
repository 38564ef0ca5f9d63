// The desktop pages' bridge messages (plain, or bytes requests) and the window operations they
// carry. Every "@key@" in the input stands for this run's key, so the fuzzer gets past the key
// check and into the window operations.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "shell/gtk/bridge_message.hpp"
#include "shell/window_request.hpp"

namespace quillmark::fuzz_targets::bridge_message {

namespace {

const gtk::RunKey &run_key() {
    static const gtk::RunKey key = [] {
        auto generated = gtk::RunKey::generate();
        if (!generated)
            fuzzing::property_broken();
        return *generated;
    }();
    return key;
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    std::string text(fuzzing::as_text(data, size));
    constexpr std::string_view placeholder = "@key@";
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + run_key().text().size())) {
        text.replace(at, placeholder.size(), run_key().text());
    }
    auto request = gtk::read_posted_text(text, run_key());
    if (!request)
        return 0;
    if (const auto *invoke = std::get_if<gtk::InvokeRequest>(&*request)) {
        if (!invoke->args.is_object())
            fuzzing::property_broken();
        return 0;
    }
    auto operation = read_window_request(std::get<gtk::ShellRequest>(*request).message);
    if (!operation)
        return 0;
    // Labels that pass are always valid ones, whatever operation carried them.
    std::visit(
        [](const auto &read) {
            using Read = std::decay_t<decltype(read)>;
            if constexpr (requires { read.label; }) {
                if (!is_valid_window_label(read.label))
                    fuzzing::property_broken();
            }
            if constexpr (std::is_same_v<Read, EmitRequest>) {
                if (!is_valid_event_name(read.event) ||
                    (read.target && !is_valid_window_label(*read.target)))
                    fuzzing::property_broken();
            }
            if constexpr (std::is_same_v<Read, CreateRequest>) {
                if (read.width < 100 || read.width > 16384 || read.height < 100 ||
                    read.height > 16384 || read.query.find_first_of("# ") != std::string::npos)
                    fuzzing::property_broken();
            }
            if constexpr (std::is_same_v<Read, FileDialogRequest>) {
                if (read.suggested_name.find_first_of("/\\") != std::string::npos)
                    fuzzing::property_broken();
            }
        },
        *operation);
    return 0;
}

} // namespace quillmark::fuzz_targets::bridge_message
