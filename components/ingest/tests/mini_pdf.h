// Writes small PDF files object by object, so tests can build exactly the
// page trees, resources, images and fonts a case needs (including broken
// ones). Object 1 is the catalog; the caller adds the rest.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

namespace ingest_test {

class MiniPdf {
public:
    MiniPdf() { objects_.emplace_back(); }  // the catalog, set by root()

    // Reserves an object number to fill in later (for forward references).
    int reserve() {
        objects_.emplace_back();
        return static_cast<int>(objects_.size());
    }
    int add(std::string body) {
        objects_.push_back(std::move(body));
        return static_cast<int>(objects_.size());
    }
    void set(int number, std::string body) { objects_[number - 1] = std::move(body); }
    // An empty stream with the given dictionary entries.
    int add_stream(const std::string& entries) {
        return add(fmt::format("<< {} /Length 0 >>\nstream\n\nendstream", entries));
    }
    int add_image(long long width, long long height) {
        return add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                      width, height));
    }
    static std::string form_body(const std::string& resources) {
        return fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources {} /Length 0 >>\n"
                           "stream\n\nendstream",
                           resources);
    }
    int add_form(const std::string& resources) { return add(form_body(resources)); }

    // Sets the catalog to point at the page tree root.
    void root(int pages) { set(1, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages)); }

    // Adds a flat page tree as the document's pages: one page for each
    // resources text (none when it is empty), and resources on the tree node.
    void flat_pages(const std::vector<std::string>& page_resources, const std::string& tree_resources = "") {
        int tree = reserve();
        std::string kids;
        for (const std::string& resources : page_resources) {
            std::string entry = resources.empty() ? "" : " /Resources " + resources;
            kids += fmt::format("{} 0 R ", add(fmt::format("<< /Type /Page /Parent {} 0 R{} >>", tree, entry)));
        }
        std::string tree_entry = tree_resources.empty() ? "" : " /Resources " + tree_resources;
        set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {}{} >>", kids, page_resources.size(), tree_entry));
        root(tree);
    }

    std::string bytes() const {
        std::string out = "%PDF-1.7\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects_[i]);
        }
        size_t xref = out.size();
        out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects_.size() + 1);
        for (size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
        out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects_.size() + 1, xref);
        return out;
    }

    void write(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary) << bytes();
    }

private:
    std::vector<std::string> objects_;
};

// A file in the temporary folder, removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                fmt::format("qd-ingest-{}-{}", static_cast<long>(::getpid()), name)) {}
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace ingest_test
