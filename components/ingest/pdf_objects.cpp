#include "ingest/pdf_objects.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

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

// Deep enough for any real book's forms (the image walk's depth); stops a
// form that holds itself.
constexpr unsigned kMaxNestedForms = 8;

// A deflated stream grows at most this many times when decoded: a stream
// this much smaller than the room left cannot overflow it.
constexpr std::size_t kMostFlateGrowth = 1032;

std::unexpected<common::Error> not_opened(std::string outer, const std::exception& e) {
    if (const auto* qpdf = dynamic_cast<const QPDFExc*>(&e); qpdf && qpdf->getErrorCode() == qpdf_e_password)
        return common::fail(std::string(kLockedPdfObjects), common::Error(e.what()));
    return common::fail(std::move(outer), common::Error(e.what()));
}

// Counts the bytes piped through it, up to a bound.
class ByteCount : public Pipeline {
public:
    explicit ByteCount(std::size_t limit) : Pipeline("byte count", nullptr), limit_(limit) {}
    void write(unsigned char const*, size_t len) override {
        count_ += len;
        // qpdf reads on to the stream's end; failing here ends that at once.
        if (count_ > limit_) throw std::length_error("the stream is larger than the bound");
    }
    void finish() override {}
    std::size_t count() const { return std::min(count_, limit_ + 1); }

private:
    std::size_t limit_;
    std::size_t count_ = 0;
};

std::size_t piped_bytes(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, std::size_t limit) {
    ByteCount counted(limit);
    try {
        stream.pipeStreamData(&counted, 0, level, true);
    } catch (...) {
        // Damaged data, or the bound reached: what came through counts.
    }
    return counted.count();
}

bool only_flate(QPDFObjectHandle filter) {
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    return filter.isName() && filter.getName() == "/FlateDecode";
}

// A stream's decoded bytes, at most limit + 1. Decoding costs about what
// the extractor's own decoding does, so it is done only where the stored
// bytes could decode to more than the room left.
std::size_t stream_bytes(QPDFObjectHandle stream, std::size_t limit) {
    const std::size_t raw = piped_bytes(stream, qpdf_dl_none, limit);
    if (raw > limit) return raw;
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (filter.isNull() || (only_flate(filter) && raw <= limit / kMostFlateGrowth)) return raw;
    return std::max(raw, piped_bytes(stream, qpdf_dl_generalized, limit));
}

class ContentTally {
public:
    explicit ContentTally(std::size_t limit) : limit_(limit) {}

    bool full() const { return total_ > limit_; }
    std::size_t total() const { return std::min(total_, limit_ + 1); }

    void add_stream(QPDFObjectHandle stream) {
        if (full() || !stream.isStream()) return;
        if (stream.isIndirect() && !seen_.insert(stream.getObjGen()).second) return;
        total_ += stream_bytes(stream, limit_ - total_);
    }
    void add_contents(QPDFObjectHandle contents) {
        if (contents.isArray()) {
            for (int i = 0; i < contents.getArrayNItems() && !full(); ++i) add_stream(contents.getArrayItem(i));
        } else {
            add_stream(contents);
        }
    }
    void add_forms(QPDFObjectHandle resources, unsigned depth) {
        if (full() || depth > kMaxNestedForms) return;
        auto dict = dictionary_of(resources);
        if (!dict) return;
        auto xobjects = dictionary_of(dict->getKey("/XObject"));
        if (!xobjects) return;
        for (const std::string& name : xobjects->getKeys()) {
            if (full()) return;
            try {
                QPDFObjectHandle form = xobjects->getKey(name);
                if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
                if (form.isIndirect() && seen_.contains(form.getObjGen())) continue;
                add_stream(form);
                add_forms(form.getDict().getKey("/Resources"), depth + 1);
            } catch (const std::exception&) {
                // A form that cannot be read gives the extractor nothing either.
            }
        }
    }

private:
    std::size_t limit_;
    std::size_t total_ = 0;
    std::set<QPDFObjGen> seen_;
};

bool is_image(QPDFObjectHandle dict) {
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) return true;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() > 0) filter = filter.getArrayItem(filter.getArrayNItems() - 1);
    if (!filter.isName()) return false;
    const std::string name = filter.getName();
    return name == "/DCTDecode" || name == "/JPXDecode" || name == "/CCITTFaxDecode" || name == "/JBIG2Decode";
}

}  // namespace

common::Result<std::unique_ptr<QPDF>> pdf_bytes_objects(std::string_view bytes) {
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    try {
        document->processMemoryFile("PDF", bytes.data(), bytes.size(), "");
    } catch (const std::exception& e) {
        return not_opened("Could not read the PDF", e);
    } catch (...) {
        return common::fail("Could not read the PDF");
    }
    return document;
}

common::Result<std::unique_ptr<QPDF>> open_pdf_objects(const std::filesystem::path& path) {
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    try {
        if (auto source = file_in_memory(path))
            document->processInputSource(source, "");
        else
            document->processFile(path.c_str(), "");
    } catch (const std::exception& e) {
        return not_opened(fmt::format("Could not read the PDF file {}", path.string()), e);
    } catch (...) {
        return common::fail(fmt::format("Could not read the PDF file {}", path.string()));
    }
    return document;
}

// The tree is walked here rather than by qpdf, which makes a new object for
// each further mention of a page (100,000 of them for a list that names one
// page 100,000 times) and stops at a loop. As poppler does, a node met again
// is passed over and a page named again is a page again.
common::Result<std::vector<QPDFObjectHandle>> pdf_page_list(QPDF& document) {
    try {
        // The cross-reference table's size, not getObjectCount(), which first
        // reads every object of the file.
        const std::size_t most = std::max<std::size_t>(1, document.getXRefTable().size());
        std::vector<QPDFObjectHandle> pages;
        std::set<QPDFObjGen> nodes;
        struct Node {
            QPDFObjectHandle kids;
            int next = 0;
        };
        std::vector<Node> path;
        auto enter = [&](QPDFObjectHandle node) {
            if (!node.isDictionary()) return;
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (node.getKey("/Type").isNameAndEquals("/Page") || !kids.isArray()) {
                pages.push_back(node);
                return;
            }
            if (node.isIndirect() && !nodes.insert(node.getObjGen()).second) return;
            path.push_back(Node{kids});
        };
        enter(document.getRoot().getKey("/Pages"));
        while (!path.empty() && pages.size() < most) {
            Node& node = path.back();
            if (node.next >= node.kids.getArrayNItems()) {
                path.pop_back();
                continue;
            }
            enter(node.kids.getArrayItem(node.next++));
        }
        return pages;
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

bool has_stream_over(QPDF& document, std::size_t limit) {
    try {
        // An object's stored bytes end where the next object's begin; a
        // stream cannot be stored inside an object stream.
        std::vector<std::pair<qpdf_offset_t, QPDFObjGen>> stored;
        for (const auto& [id, entry] : document.getXRefTable())
            if (entry.getType() == 1) stored.emplace_back(entry.getOffset(), id);
        std::sort(stored.begin(), stored.end());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const qpdf_offset_t end =
                i + 1 < stored.size() ? stored[i + 1].first : std::numeric_limits<qpdf_offset_t>::max();
            const auto room = static_cast<std::size_t>(std::max<qpdf_offset_t>(0, end - stored[i].first));
            // Stored in so few bytes, no stream can decode to more.
            if (room <= limit / kMostFlateGrowth) continue;
            QPDFObjectHandle object = document.getObjectByObjGen(stored[i].second);
            if (!object.isStream() || is_image(object.getDict())) continue;
            if (stream_bytes(object, limit) > limit) return true;
        }
    } catch (const std::exception&) {
        // What cannot be read here the page walk meets again.
        return true;
    }
    return false;
}

std::size_t page_content_bytes(QPDFObjectHandle page, std::size_t limit) {
    ContentTally tally(limit);
    try {
        if (!page.isDictionary()) return 0;
        tally.add_contents(page.getKey("/Contents"));
        PageResources resources = page_resources(page);
        if (resources.own) tally.add_forms(*resources.own, 0);
        for (const QPDFObjectHandle& inherited : resources.inherited) tally.add_forms(inherited, 0);
    } catch (const std::exception&) {
        // What could be read counts.
    }
    return tally.total();
}

}  // namespace ingest
