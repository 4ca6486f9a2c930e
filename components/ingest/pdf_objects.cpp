#include "ingest/pdf_objects.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <system_error>

namespace ingest {
namespace {

// Deep enough for any real page tree; stops a /Parent loop.
constexpr int kMaxAncestors = 256;

// qpdf reads a file with a seek and a read for each object, which on a book
// of many small objects takes longer than the parse itself; a file up to
// this size is read into memory first.
constexpr std::uintmax_t kMaxFileInMemory = 16 * 1024 * 1024;

// The whole file, owned by the source qpdf keeps; none when it is larger
// than the bound or cannot be read whole (qpdf then reads the file itself).
std::shared_ptr<InputSource> file_in_memory(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kMaxFileInMemory) return nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return nullptr;
    auto buffer = std::make_unique<Buffer>(static_cast<size_t>(size));
    if (std::fread(buffer->getBuffer(), 1, buffer->getSize(), file.get()) != buffer->getSize()) return nullptr;
    return std::make_shared<BufferInputSource>(path.string(), buffer.release(), true);
}

}  // namespace

common::Result<std::unique_ptr<QPDF>> open_pdf_objects(const std::filesystem::path& path) {
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    try {
        if (auto source = file_in_memory(path))
            document->processInputSource(source, "");
        else
            document->processFile(path.c_str(), "");
    } catch (const std::exception& e) {
        return common::fail(fmt::format("Could not read the PDF file {}", path.string()), common::Error(e.what()));
    } catch (...) {
        return common::fail(fmt::format("Could not read the PDF file {}", path.string()));
    }
    return document;
}

common::Result<std::vector<QPDFObjectHandle>> pdf_page_list(QPDF& document) {
    try {
        return document.getAllPages();
    } catch (const std::exception& e) {
        return common::fail("Could not read the pages of the PDF file", common::Error(e.what()));
    } catch (...) {
        return common::fail("Could not read the pages of the PDF file");
    }
}

std::optional<QPDFObjectHandle> dictionary_of(QPDFObjectHandle object) {
    if (object.isStream()) return object.getDict();
    if (object.isDictionary()) return object;
    return std::nullopt;
}

PageResources page_resources(QPDFObjectHandle page) {
    PageResources resources;
    if (!page.isDictionary()) return resources;
    if (page.hasKey("/Resources")) resources.own = page.getKey("/Resources");
    std::set<QPDFObjGen> seen;
    if (page.isIndirect()) seen.insert(page.getObjGen());
    QPDFObjectHandle node = page.getKey("/Parent");
    for (int level = 0; level < kMaxAncestors && node.isDictionary(); ++level) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        if (node.hasKey("/Resources")) resources.inherited.push_back(node.getKey("/Resources"));
        node = node.getKey("/Parent");
    }
    return resources;
}

}  // namespace ingest
