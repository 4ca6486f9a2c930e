#include "figures/pdf_document_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <map>

#include "common/descriptor.h"
#include "common/mutex.h"
#include "ingest/pdf_objects.h"

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

struct Kept {
    std::shared_ptr<const std::string> bytes;
    std::vector<QPDFObjGen> pages;
    // The page walk repairs some trees by making new objects; another parse
    // would not have those, so such a book walks its tree on every call.
    bool pages_in_file = true;
};

struct Slot {
    common::Mutex mutex;
    fs::path path QD_GUARDED_BY(mutex);
    std::shared_ptr<const Kept> kept QD_GUARDED_BY(mutex);
};

Slot& slot() {
    // Never destroyed: at exit qpdf's own static objects may already be gone.
    static Slot* instance = new Slot;
    return *instance;
}

common::Result<std::string> read_whole_file(const fs::path& path) {
    const common::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return common::fail(std::strerror(errno));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return common::fail(std::strerror(errno));
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return common::fail(std::strerror(errno));
        if (n == 0) break;  // the file shrank while being read
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

common::Result<std::shared_ptr<PdfDocument>> parse(const fs::path& path, std::shared_ptr<const std::string> bytes) {
    auto document = std::make_shared<PdfDocument>();
    document->bytes = std::move(bytes);
    document->qpdf.setSuppressWarnings(true);
    try {
        document->qpdf.processMemoryFile(path.c_str(), document->bytes->data(), document->bytes->size());
    } catch (const std::exception& e) {
        return common::fail(e.what());
    } catch (...) {
        return common::fail("unknown error");
    }
    return document;
}

std::vector<QPDFObjectHandle> walked_pages(QPDF& qpdf) {
    return ingest::pdf_page_list(qpdf).value_or(std::vector<QPDFObjectHandle>{});
}

// Parses the file, walks its page tree and keeps what the next calls need.
common::Result<std::shared_ptr<PdfDocument>> load(const fs::path& path, Kept& kept) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    kept.bytes = std::make_shared<const std::string>(std::move(*bytes));
    QD_TRY_ASSIGN(auto document, parse(path, kept.bytes));
    document->pages = walked_pages(document->qpdf);
    try {
        const std::map<QPDFObjGen, QPDFXRefEntry> in_file = document->qpdf.getXRefTable();
        for (const QPDFObjectHandle& page : document->pages) {
            kept.pages.push_back(page.getObjGen());
            if (!in_file.contains(page.getObjGen())) kept.pages_in_file = false;
        }
    } catch (const std::exception&) {
        kept.pages_in_file = false;
    }
    return document;
}

}  // namespace

common::Result<std::shared_ptr<PdfDocument>> open_pdf_cached(const fs::path& path) {
    Slot& cache = slot();
    // Held from the parse until the document is destroyed: a document that
    // fails here goes before the lock does.
    common::MutexLock turn(cache.mutex);
    if (!cache.kept || cache.path != path) {
        auto fresh = std::make_shared<Kept>();
        auto document = load(path, *fresh);
        if (!document) return common::fail(fmt::format("opening {}", path.string()), std::move(document).error());
        cache.path = path;
        cache.kept = std::move(fresh);
        (*document)->turn = turn.hand_over();
        return document;
    }
    std::shared_ptr<const Kept> kept = cache.kept;
    auto document = parse(path, kept->bytes);
    if (!document) return common::fail(fmt::format("opening {}", path.string()), std::move(document).error());
    auto& pages = (*document)->pages;
    if (!kept->pages_in_file) {
        pages = walked_pages((*document)->qpdf);
    } else {
        pages.reserve(kept->pages.size());
        for (QPDFObjGen id : kept->pages) pages.push_back((*document)->qpdf.getObject(id));
    }
    (*document)->turn = turn.hand_over();
    return document;
}

}  // namespace runtime::figures
