// A lesson's key points for the interface, asked of the tutor from the page
// texts of the range and cached per book, range and output language.
#include <atomic>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "answer/prompts/language_prompt.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "narration/internal/reply_json.h"
#include "narration/narration.h"
#include "store/pages.h"
#include "studytext/text_cuts.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

constexpr std::size_t kLessonChars = 24000;
constexpr std::size_t kMaxLessonKeyPoints = 6;
constexpr std::uint32_t kKeyPointTokens = 400;
constexpr float kKeyPointTemperature = 0.2f;
// The placeholder at the end receives the language instruction. The string has to stay constexpr,
// since fmt checks format strings at compile time.
constexpr std::string_view kKeyPointSystem =
    "Return only a JSON array of 3 to 6 concise key points supported by this lesson. Do not invent facts. {}";

// Both page bounds are in the key, so the same book divided into other lessons does not reuse
// these points.
std::string cache_key(std::int64_t book_id, std::int64_t first, std::int64_t last, std::string_view language) {
    return fmt::format("lesson_key_points_v1_{}_{}_{}_{}", book_id, first, last, language);
}

// Every element a string; none when the value is anything else.
std::optional<std::vector<std::string>> string_array(const nlohmann::json& value) {
    // A discarded parse result is not an array either, so callers can pass the outcome of a failed
    // parse straight in.
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const nlohmann::json& element : value) {
        // One element of another type rejects the whole list; nothing is kept from a partly valid
        // array.
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::string lesson_text(const std::vector<store::PageRecord>& pages) {
    std::string text;
    for (const store::PageRecord& page : pages) {
        const std::string_view trimmed = common::trim_unicode_whitespace(page.text);
        // The trimmed view serves only this test; the page's own text is appended with its
        // whitespace intact.
        if (trimmed.empty() || trimmed == store::kNoTextPage) continue;
        // The separator goes before each block but the first, so the result stays empty when no
        // page was usable, which lesson_key_points relies on.
        if (!text.empty()) text += "\n\n";
        text += fmt::format("[Page {}]\n{}", page.ordinal, page.text);
    }
    return controller::take_chars(text, kLessonChars);
}

// An unreadable reply gives an empty list, not an error. Blank strings are dropped before they
// count towards the cap of six.
std::vector<std::string> read_key_points(std::string_view reply) {
    std::vector<std::string> points;
    std::optional<nlohmann::json> value = reply_json_span(reply, '[', ']');
    std::optional<std::vector<std::string>> strings = value ? string_array(*value) : std::nullopt;
    if (!strings) return points;
    for (const std::string& text : *strings) {
        if (points.size() == kMaxLessonKeyPoints) break;
        const std::string_view trimmed = common::trim_unicode_whitespace(text);
        if (!trimmed.empty()) points.emplace_back(trimmed);
    }
    return points;
}

}  // namespace

common::Result<std::vector<std::string>> Narration::lesson_key_points(store::Store& store, std::int64_t book_id,
                                                                      std::int64_t first_page,
                                                                      std::int64_t last_page) {
    // Checked before the store is touched; a range of one page, with both bounds equal, is valid.
    if (first_page < 1 || last_page < first_page) return common::fail("Invalid lesson range");
    QD_TRY_ASSIGN(const std::string language, store.output_language(book_id));
    const std::string key = cache_key(book_id, first_page, last_page, language);
    QD_TRY_ASSIGN(const std::optional<std::string> cached, store.setting(key));
    if (cached) {
        nlohmann::json value = nlohmann::json::parse(*cached, nullptr, /*allow_exceptions=*/false);
        // A cached value that no longer reads as an array of strings is ignored, and the points
        // are asked for again and overwritten.
        if (std::optional<std::vector<std::string>> list = string_array(value)) return *list;
    }

    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, store.pages_in_range(book_id, first_page, last_page));
    const std::string lesson = lesson_text(pages);
    // With nothing to read, the tutor is not called and nothing is cached.
    if (lesson.empty()) return std::vector<std::string>{};

    QD_TRY_ASSIGN(const std::string reply_language, store.output_language(book_id));
    const std::vector<llm::Message> messages = {
        llm::Message::system(fmt::format(kKeyPointSystem, answer::prompts::language_prompt(reply_language))),
        llm::Message::user(lesson),
    };
    // The completion needs a cancel flag, but this one is local and stays false, so a background
    // pause does not stop the request through it as it would in complete_cancellable.
    const std::atomic<bool> never{false};
    QD_TRY_ASSIGN(const std::string reply, tutor_->complete(messages, kKeyPointTokens, never, kKeyPointTemperature));

    std::vector<std::string> points = read_key_points(reply);
    // An empty result is not stored, so the next call asks the tutor again.
    if (points.empty()) return points;
    // The replace handler turns invalid UTF-8 into replacement characters; with the default
    // handler, dump would throw on it.
    const std::string stored = nlohmann::json(points).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    QD_TRY(store.set_setting(key, stored));
    return points;
}

}  // namespace runtime::narration
