#include "figures/pdf_document_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "ingest/pdf_objects.h"

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

struct Slot {
    std::mutex mutex;
    fs::path path;
    std::shared_ptr<const std::string> bytes;
};

Slot& slot() {
    // Never destroyed: at exit qpdf's own static objects may already be gone.
    static Slot* instance = new Slot;
    return *instance;
}

common::Result<std::string> read_whole_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return common::fail(std::strerror(errno));
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return common::fail(std::strerror(error));
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return common::fail(std::strerror(error));
        }
        if (n == 0) break;  // the file shrank while being read
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

common::Result<std::shared_ptr<PdfDocument>> parse(const fs::path& path, std::unique_lock<std::mutex> turn,
                                                   std::shared_ptr<const std::string> bytes) {
    auto document = std::make_shared<PdfDocument>();
    document->turn = std::move(turn);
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

// Every call walks its own document's page tree: page handles belong to the
// document that read them.
common::Result<std::shared_ptr<PdfDocument>> with_pages(common::Result<std::shared_ptr<PdfDocument>> document) {
    if (document) (*document)->pages = ingest::pdf_page_list((*document)->qpdf).value_or(std::vector<QPDFObjectHandle>{});
    return document;
}

}  // namespace

common::Result<std::shared_ptr<PdfDocument>> open_pdf_cached(const fs::path& path) {
    Slot& cache = slot();
    std::unique_lock turn(cache.mutex);
    std::shared_ptr<const std::string> bytes = cache.path == path ? cache.bytes : nullptr;
    if (!bytes) {
        auto read = read_whole_file(path);
        if (!read) return common::fail(fmt::format("opening {}", path.string()), std::move(read).error());
        bytes = std::make_shared<const std::string>(std::move(*read));
    }
    auto document = with_pages(parse(path, std::move(turn), bytes));
    if (!document) return common::fail(fmt::format("opening {}", path.string()), std::move(document).error());
    // The turn is still held, by the document.
    cache.path = path;
    cache.bytes = std::move(bytes);
    return document;
}

}  // namespace runtime::figures
