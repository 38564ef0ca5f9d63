// Stored-image addresses as the browser backend reads them: the image cookie's value in a Cookie
// header, and the path after /_qm/image/ opened beneath a small data folder holding one image, a
// document, a file outside the screenshots, a link to it, a link to the document and a link to
// the image's profile folder. The input is "<Cookie header>\n<path>". Only the one image's exact
// path is ever served, never through a link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "fuzz_input.hpp"
#include "shell/browser/request_checks.hpp"
#include "storage/image_files.hpp"

namespace quillmark::fuzz_targets::image_address {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view image_bytes = "the one image";

void write(const fs::path &file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Made once per process, removed at its exit.
const fs::path &data_folder() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "quillmark-fuzz-XXXXXX").string();
        const fs::path made = ::mkdtemp(pattern.data());
        write(made / "screenshots" / "p1" / "t1" / "h1-ab.png", image_bytes);
        write(made / "data" / "profiles" / "p1.json", "{}");
        write(made / "secret.png", "outside");
        fs::create_symlink(made / "secret.png", made / "screenshots" / "p1" / "t1" / "out.png");
        // Links that stay inside the data folder: to the document, to the image's own folder.
        fs::create_symlink("../../../data/profiles/p1.json",
                           made / "screenshots" / "p1" / "t1" / "in.png");
        fs::create_directory_symlink("p1", made / "screenshots" / "p3");
        std::atexit([] { fs::remove_all(data_folder()); });
        return made;
    }();
    return root;
}

} // namespace

int run(const std::uint8_t *data, std::size_t size) {
    std::string_view rest = fuzzing::as_text(data, size);
    const std::string_view header = fuzzing::next_line(rest);
    // A cookie's value is a piece of the header between its name and the next separator.
    if (auto value = cookie_value(header, "qm-images-1")) {
        if (value->find(';') != std::string_view::npos ||
            header.find(*value) == std::string_view::npos)
            fuzzing::property_broken();
    }
    auto served = open_stored_image(data_folder(), rest);
    if (served) {
        std::string bytes(served->size, '\0');
        if (rest != "p1/t1/h1-ab.png" || served->mime != "image/png" ||
            ::pread(served->file.get(), bytes.data(), bytes.size(), 0) !=
                static_cast<ssize_t>(image_bytes.size()) ||
            bytes != image_bytes)
            fuzzing::property_broken();
    }
    return 0;
}

} // namespace quillmark::fuzz_targets::image_address
