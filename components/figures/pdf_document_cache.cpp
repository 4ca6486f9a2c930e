#include "figures/pdf_document_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

struct Slot {
    std::mutex mutex;
    fs::path path;
    std::shared_ptr<PdfDocument> document;
    int lookups = 0;  // calls the document has served
};

Slot& slot() {
    // Never destroyed: at exit qpdf's own static objects may already be gone,
    // and destroying a document then crashes.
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

common::Result<std::shared_ptr<PdfDocument>> load(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto document = std::make_shared<PdfDocument>();
    document->bytes = std::move(*bytes);
    document->qpdf.setSuppressWarnings(true);
    try {
        document->qpdf.processMemoryFile(path.c_str(), document->bytes.data(), document->bytes.size());
    } catch (const std::exception& e) {
        return common::fail(e.what());
    } catch (...) {
        return common::fail("unknown error");
    }
    return document;
}

}  // namespace

common::Result<std::shared_ptr<PdfDocument>> open_pdf_cached(const fs::path& path) {
    Slot& cache = slot();
    std::lock_guard lock(cache.mutex);
    if (cache.document && cache.path == path && cache.lookups < kLookupsPerParse) {
        ++cache.lookups;
        return cache.document;
    }
    auto document = load(path);
    // A book that can no longer be read again goes on with what was read.
    if (!document && cache.document && cache.path == path) return cache.document;
    if (!document) return common::fail(fmt::format("opening {}", path.string()), std::move(document).error());
    cache.path = path;
    cache.document = *document;
    cache.lookups = 1;
    return document;
}

}  // namespace runtime::figures
