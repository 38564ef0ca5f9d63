// The file names of the browser backend's one-use downloads.
#include "shell/browser/download_offers.hpp"

namespace quillmark {

std::string download_file_name(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 120)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out.push_back(kept ? c : '_');
    }
    if (out.empty() || out.front() == '.')
        out.insert(0, "download");
    return out;
}

} // namespace quillmark
