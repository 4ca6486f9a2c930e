/*
 * Builds figure paths and file names from plain values and does the disk work behind them. The
 * naming functions touch no disk, so a caller joins folder and name, makes sure the folder exists,
 * and then reads or writes. A counter for temporary names is the one piece of state shared between
 * calls.
 */
#include "figures/figure_files.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/durable_write.h"

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

// Atomic, so two threads draw different numbers; the process id placed beside it in the name
// separates processes.
std::atomic<std::uint64_t> write_sequence{0};

}  // namespace

fs::path book_figures_folder(const fs::path& library_folder, std::int64_t book_id) {
    return library_folder / "figures" / std::to_string(book_id);
}

fs::path web_figures_folder(const fs::path& app_data_folder) { return app_data_folder / "figures" / "web"; }

std::string page_figure_file_name(std::int64_t page) { return fmt::format("p{}.json", page); }

std::string page_image_file_name(std::int64_t page, std::uint64_t index, std::string_view extension) {
    return fmt::format("p{}_{}.{}", page, index, extension);
}

std::string whole_page_file_name(std::int64_t page) { return fmt::format("page-full-v1-{}.png", page); }

common::Status create_figures_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return common::fail(ec.message());
    return common::ok();
}

std::optional<std::string> read_figures_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty string, which a caller can tell from the nullopt of a file that
    // did not open.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

common::Status write_figures_file(const fs::path& folder, std::string_view name, std::string_view bytes) {
    // Unique per write, so concurrent writers of one name never share a temporary file.
    fs::path temporary =
        folder / fmt::format(".{}.part-{}-{}", name, static_cast<std::uint32_t>(::getpid()), write_sequence++);
    common::Status written = common::write_file_durably(temporary, bytes, folder / name);
    if (!written) {
        std::error_code ignored;
        // A removal error is dropped so that the caller sees why the write itself failed.
        fs::remove(temporary, ignored);
    }
    return written;
}

}  // namespace runtime::figures
