// Image path sanitising: only plain names survive, so no segment can climb out of screenshots.
#include "storage/image_paths.hpp"

#include <vector>

#include "storage/identifiers.hpp"

namespace quillmark {

std::string sanitize_path_segment(std::string_view name) {
    std::string kept;
    for (char c : name) {
        if (!keep_identifier_chars(c) && c != '.')
            continue;
        if (c == '.' && !kept.empty() && kept.back() == '.')
            continue; // a run of dots becomes one
        kept.push_back(c);
    }
    const auto first = kept.find_first_not_of('.');
    if (first == std::string::npos)
        return "unnamed";
    const auto last = kept.find_last_not_of('.');
    return kept.substr(first, last - first + 1);
}

std::expected<std::filesystem::path, Error>
sanitize_relative_path(const std::filesystem::path &root, std::string_view relative) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        segments.push_back(relative.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    std::filesystem::path path = root;
    bool any = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string clean = i + 1 == segments.size() ? sanitize_path_segment(segments[i])
                                                           : sanitize_identifier(segments[i]);
        // A segment of which nothing is kept is dropped; one that is "unnamed" itself (the folder
        // of an id of which nothing was kept) is a folder like any other.
        if (clean.empty() || (clean == "unnamed" && segments[i] != "unnamed"))
            continue;
        path /= clean;
        any = true;
    }
    if (!any)
        return std::unexpected(std::string("Invalid image path"));
    return path;
}

std::expected<std::filesystem::path, Error> screenshots_dir(const DataDir &dir) {
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / "screenshots";
}

std::expected<std::filesystem::path, Error> image_path(const DataDir &dir,
                                                       std::string_view relative) {
    auto root = screenshots_dir(dir);
    if (!root)
        return std::unexpected(root.error());
    return sanitize_relative_path(*root, relative);
}

} // namespace quillmark
