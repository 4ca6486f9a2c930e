#include "ingest/pdf_objects.h"

#include <fmt/format.h>

#include <exception>
#include <set>

namespace ingest {
namespace {

// Deep enough for any real page tree; stops a /Parent loop.
constexpr int kMaxAncestors = 256;

}  // namespace

common::Result<std::unique_ptr<QPDF>> open_pdf_objects(const std::filesystem::path& path) {
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    try {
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
