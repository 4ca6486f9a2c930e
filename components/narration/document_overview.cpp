// The book overview: the page sample, the tutor's reply and the cached text.
#include "narration/document_overview.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "answer/prompts/language_prompt.h"
#include "answer/prompts/prompt.h"
#include "common/unicode.h"
#include "llm/message.h"
#include "narration/internal/reply_json.h"
#include "narration/narration.h"
#include "store/pages.h"
#include "studytext/text_cuts.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

constexpr std::size_t kWholeSampleMax = 12;
constexpr std::size_t kMiddleFrom = 16;
constexpr std::size_t kHeadPages = 4;
constexpr std::size_t kMiddlePages = 10;
constexpr std::size_t kEdgeChars = 2000;
constexpr std::size_t kMiddleChars = 1500;
constexpr std::size_t kMaxKeyPoints = 7;
constexpr std::uint32_t kOverviewTokens = 380;
constexpr float kOverviewTemperature = 0.3f;

// The text is trimmed before the comparison, so the no-text marker is recognised even with
// whitespace around it.
bool usable(const store::PageRecord& page) {
    const std::string_view text = common::trim_unicode_whitespace(page.text);
    return !text.empty() && text != store::kNoTextPage;
}

// Without `clip` the page goes in whole; the blank line after it separates it from the next block.
void append_block(std::string& out, const store::PageRecord& page, std::optional<std::size_t> clip) {
    out += fmt::format("[Page {}]\n{}\n\n", page.ordinal,
                       clip ? controller::take_chars(page.text, *clip) : page.text);
}

// A missing member and one of another type both give an empty string, so callers test only for
// emptiness and a malformed reply cannot raise a type error here.
std::string trimmed_string(const nlohmann::json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) return {};
    return std::string(common::trim_unicode_whitespace(it->get_ref<const std::string&>()));
}

}  // namespace

// The language is part of the key, so a book keeps a separate overview for each output language.
std::string overview_cache_key(std::int64_t book_id, std::string_view language) {
    return fmt::format("full_document_overview_v4_{}_{}", book_id, language);
}

std::string sample_document_overview_text(const std::vector<store::PageRecord>& pages, std::size_t limit) {
    // Pointers into `pages`, which spare copying the texts; they hold only while the caller's
    // vector is unchanged.
    std::vector<const store::PageRecord*> kept;
    for (const store::PageRecord& page : pages)
        if (usable(page)) kept.push_back(&page);
    const std::size_t n = kept.size();

    std::string sample;
    if (n <= kWholeSampleMax) {
        for (const store::PageRecord* page : kept) append_block(sample, *page, std::nullopt);
    } else {
        for (std::size_t i = 0; i < kHeadPages; ++i) append_block(sample, *kept[i], kEdgeChars);
        if (n >= kMiddleFrom) {
            // Six pages are set aside for the head and the tail, and the rest is divided into ten
            // strides. With n = 40 the step is 34 / 10 = 3, which picks indexes 7, 10, and so on
            // up to 34. Since 10 * step is at most n - 6, the index never passes n - 2.
            const std::size_t step = (n - 6) / 10;
            for (std::size_t k = 1; k <= kMiddlePages; ++k)
                append_block(sample, *kept[std::min(k * step + 4, n - 2)], kMiddleChars);
        }
        append_block(sample, *kept[n - 2], kEdgeChars);
        append_block(sample, *kept[n - 1], kEdgeChars);
    }
    // Clipped samples hold at most 6 * 2000 + 10 * 1500 = 27000 characters of page text, so with
    // the usual limit of 32000 this cut matters mainly for short books, whose pages go in
    // unclipped.
    return controller::take_chars(sample, limit);
}

OverviewReply read_overview_reply(std::string_view reply) {
    OverviewReply out;
    if (std::optional<nlohmann::json> parsed = reply_json_span(reply, '{', '}')) {
        const nlohmann::json& value = *parsed;
        if (value.is_object()) {
            out.overview = trimmed_string(value, "overview");
            // Title, category and key points count only beside a real overview; without one,
            // control falls through to the plain-text reading below.
            if (!out.overview.empty()) {
                out.title = trimmed_string(value, "title");
                out.category = trimmed_string(value, "category");
                auto points = value.find("key_points");
                if (points != value.end() && points->is_array()) {
                    for (const nlohmann::json& point : *points) {
                        // The cap counts accepted points, so blank or non-string elements do not
                        // use up a place.
                        if (out.key_points.size() == kMaxKeyPoints) break;
                        if (!point.is_string()) continue;
                        std::string_view text = common::trim_unicode_whitespace(point.get_ref<const std::string&>());
                        if (!text.empty()) out.key_points.emplace_back(text);
                    }
                }
                return out;
            }
        }
    }
    return OverviewReply{.overview = std::string(common::trim_unicode_whitespace(reply))};
}

std::string overview_text(const OverviewReply& reply) {
    if (reply.key_points.empty()) return reply.overview;
    std::string points;
    for (const std::string& point : reply.key_points) {
        if (!points.empty()) points += '\n';
        points += fmt::format("• {}", point);
    }
    return fmt::format("{}\n\nKey ideas\n{}", reply.overview, points);
}

// Answers from the cache when it can; otherwise it samples the pages, asks the tutor and stores
// the result. Each failed store or tutor call returns its error at once.
common::Result<std::string> Narration::overview(store::Store& store, std::int64_t book_id) {
    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, store.book(book_id));
    if (!book) return common::fail(fmt::format("book {} does not exist", book_id));
    QD_TRY_ASSIGN(const std::string language, store.output_language(book_id));
    const std::string key = overview_cache_key(book_id, language);
    QD_TRY_ASSIGN(std::optional<std::string> cached, store.setting(key));
    if (cached) return std::move(*cached);

    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, store.pages(book_id));
    const std::string sample = sample_document_overview_text(pages, kOverviewSampleChars);
    // Returned without being cached, so a later call looks at the pages again and can succeed once
    // they have text.
    if (sample.empty()) return std::string(kNoReadableText);

    answer::prompts::Prompt prompt = answer::prompts::overview(book->title, sample, pages.size());
    log(fmt::format("cache miss -> API request: book {} overview", book_id));
    QD_TRY_ASSIGN(const std::string reply_language, store.output_language(book_id));
    prompt.system = fmt::format("{}\n{}", prompt.system, answer::prompts::language_prompt(reply_language));

    std::string reply;
    // A cancelled answer means a pause interrupted the request. Asking again does not spin,
    // because complete_cancellable first waits for the pause to end; a tutor error leaves the loop
    // through the macro.
    for (;;) {
        QD_TRY_ASSIGN(CancellableReply answer,
                      complete_cancellable(prompt.messages(), kOverviewTokens, kOverviewTemperature));
        if (!answer.cancelled) {
            reply = std::move(answer.text);
            break;
        }
    }

    const OverviewReply read = read_overview_reply(reply);
    const std::string text = overview_text(read);
    QD_TRY(store.save_analyzed_metadata(book_id, read.title, read.category));
    QD_TRY(store.save_overview(book_id, text));
    // The cache entry is written last: if either save before it fails, no entry exists and the
    // next call does the work again instead of returning a text whose saves were incomplete.
    QD_TRY(store.set_setting(key, text));
    return text;
}

}  // namespace runtime::narration
