/*
 * Lists the zero-based indices of pages that use a large image or a font from certain families.
 * Both searches go through matching_pages, which opens the document and hands each page's
 * resources to a test, and any_resources applies that test to the page's own dictionary and then
 * the inherited ones. The image search descends into forms by has_large_image and
 * value_has_large_image calling each other, with a shared depth and memo. Unreadable resources
 * count as no match, whereas failing to open the document or list its pages is returned as an
 * error.
 */
#include "ingest/page_classes.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <optional>
#include <map>
#include <string>
#include <string_view>

#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/pdf_objects.h"

namespace ingest {
namespace {

// Depth 0 is the starting resources, so forms are followed through depth 8 and cut off at 9. This
// also ends the recursion when a form contains itself.
constexpr unsigned kMaxFormDepth = 8;

// Forms already found to hold no large image, with the smallest depth at
// which that was found; a deeper visit cannot find more. Keeps a file whose
// forms refer to one another many times from taking exponential time.
using ImagelessMemo = std::map<QPDFObjGen, unsigned>;

// Both sides must reach their minimum and the area must reach 40000 pixels: 140 x 100 is only
// 14000 and fails, 200 x 200 just passes. A width that is not an integer counts as 0 and fails.
bool is_large_image(QPDFObjectHandle dict) {
    QPDFObjectHandle width_entry = dict.getKey("/Width");
    QPDFObjectHandle height_entry = dict.getKey("/Height");
    if (!height_entry.isInteger()) return false;
    long long width = width_entry.isInteger() ? width_entry.getIntValue() : 0;
    long long height = height_entry.getIntValue();
    if (width < 140 || height < 100) return false;
    long long pixels = 0;
    // A product too big for long long counts as large, and pixels is then not looked at.
    return __builtin_mul_overflow(width, height, &pixels) || pixels >= 40000;
}

bool has_large_image(QPDFObjectHandle resources, unsigned depth, ImagelessMemo& memo);

bool value_has_large_image(QPDFObjectHandle value, unsigned depth, ImagelessMemo& memo) {
    auto dict = dictionary_of(value);
    if (!dict) return false;
    QPDFObjectHandle subtype = dict->getKey("/Subtype");
    if (!subtype.isName()) return false;
    std::string name = subtype.getName();
    if (name == "/Form") {
        // Only indirect objects have an object number of their own. Direct ones would all share
        // one memo key, and clearing one would hide the rest.
        bool memoisable = value.isIndirect();
        if (memoisable) {
            auto seen = memo.find(value.getObjGen());
            // A form cleared at depth 2 is skipped at 2 or deeper but searched again at 1, where
            // one more level below it is within reach.
            if (seen != memo.end() && seen->second <= depth) return false;
        }
        auto form_resources = dictionary_of(dict->getKey("/Resources"));
        if (form_resources && has_large_image(*form_resources, depth + 1, memo)) return true;
        // Written only after the search came back empty. Nested visits to the same form store
        // larger depths first, so this overwrites them with the smallest.
        if (memoisable) memo[value.getObjGen()] = depth;
        return false;
    }
    if (name == "/Image") return is_large_image(*dict);
    return false;
}

bool has_large_image(QPDFObjectHandle resources, unsigned depth, ImagelessMemo& memo) {
    if (depth > kMaxFormDepth) return false;
    std::optional<QPDFObjectHandle> xobjects;
    try {
        auto dict = dictionary_of(resources);
        if (dict) xobjects = dictionary_of(dict->getKey("/XObject"));
    } catch (const std::exception&) {
        return false;
    }
    if (!xobjects) return false;
    std::map<std::string, QPDFObjectHandle> entries;
    try {
        entries = xobjects->getDictAsMap();
    } catch (const std::exception&) {
        return false;
    }
    for (auto& [key, value] : entries) {
        // Caught per entry, so one broken object does not hide a large image listed after it.
        try {
            if (value_has_large_image(value, depth, memo)) return true;
        } catch (const std::exception&) {
            // An entry that cannot be read is skipped.
        }
    }
    return false;
}

bool any_resources(const PageResources& resources, auto&& matches) {
    if (resources.own) {
        if (auto dict = dictionary_of(*resources.own); dict && matches(*dict)) return true;
    }
    for (const QPDFObjectHandle& inherited : resources.inherited) {
        if (auto dict = dictionary_of(inherited); dict && matches(*dict)) return true;
    }
    return false;
}

std::string folded_font_name(std::string_view bytes) { return common::ascii_lower(common::to_utf8_lossy(bytes)); }

// Expects a name already in lower case, as folded_font_name returns it. Matching anywhere in the
// name lets "/ABCDEF+Kruti-Dev-010" match despite its prefix and suffix.
bool is_legacy_font_name(std::string_view name) {
    for (std::string_view family : {"kruti", "krutidev", "devlys", "chanakya"}) {
        if (name.find(family) != std::string_view::npos) return true;
    }
    return false;
}

bool has_legacy_font(QPDFObjectHandle resources) {
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) return false;
    for (auto& [key, value] : fonts.getDictAsMap()) {
        try {
            auto font = dictionary_of(value);
            if (!font) continue;
            QPDFObjectHandle base = font->getKey("/BaseFont");
            if (!base.isName()) continue;
            if (is_legacy_font_name(folded_font_name(base.getName()))) return true;
        } catch (const std::exception&) {
            // A font that cannot be read does not mark the page.
        }
    }
    return false;
}

// The indices come out in ascending page order. The catch sits inside the loop, so a bad page
// costs only itself.
common::Result<std::vector<size_t>> matching_pages(const std::filesystem::path& path, auto&& page_matches) {
    auto document = open_pdf_objects(path);
    if (!document) return std::unexpected(document.error());
    auto pages = pdf_page_list(**document);
    if (!pages) return std::unexpected(pages.error());
    std::vector<size_t> indices;
    for (size_t i = 0; i < pages->size(); ++i) {
        try {
            if (page_matches(**document, page_resources((*pages)[i]))) indices.push_back(i);
        } catch (const std::exception&) {
            // A page whose resources cannot be read does not match.
        }
    }
    return indices;
}

}  // namespace

// The search starts at the caller's depth, so a value above kMaxFormDepth gives false at once.
bool resources_have_large_image(QPDF& /*document*/, QPDFObjectHandle resources, unsigned depth) {
    ImagelessMemo memo;
    try {
        return has_large_image(resources, depth, memo);
    } catch (...) {
        return false;
    }
}

common::Result<std::vector<size_t>> image_page_indices(const std::filesystem::path& path) {
    return matching_pages(path, [](QPDF&, const PageResources& resources) {
        // One memo serves the page's own and inherited resources, so a form reachable from both is
        // not searched twice at the same depth.
        ImagelessMemo memo;
        return any_resources(resources, [&](QPDFObjectHandle dict) { return has_large_image(dict, 0, memo); });
    });
}

common::Result<std::vector<size_t>> legacy_hindi_page_indices(const std::filesystem::path& path) {
    return matching_pages(path, [](QPDF&, const PageResources& resources) {
        return any_resources(resources, [](QPDFObjectHandle dict) {
            // Catching here lets any_resources go on to the next dictionary; an exception passing
            // through would make matching_pages drop the whole page.
            try {
                return has_legacy_font(dict);
            } catch (const std::exception&) {
                return false;
            }
        });
    });
}

}  // namespace ingest
