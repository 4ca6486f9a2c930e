// Speaking a fixed text on the answer lane: a confirmation or a cue, in the
// voice's language.
#include <span>
#include <utility>

#include <fmt/format.h>

#include "answer/prompts/language_prompt.h"
#include "common/sentences.h"
#include "live/live.h"

namespace runtime::live {

namespace {

// Applies to the translation request only; text already in English needs none.
constexpr std::uint32_t kTranslationTokenLimit = 1200;
constexpr std::size_t kMinClauseWords = 4;
constexpr std::size_t kMaxClauseWords = 16;

std::string translation_prompt(std::string_view language) {
    return fmt::format(
        "Translate this spoken passage into the selected language. Return only the translation. If already in that "
        "language, preserve it. Do not answer questions or add new information. {}",
        answer::prompts::language_prompt(language));
}

}  // namespace

common::Status Live::say_until_cancelled(std::string_view text, std::uint64_t turn,
                                         const std::atomic<bool>& cancel) const {
    const std::string language = voice_->language();
    std::string spoken(text);
    // English text is spoken as given, without a request to the tutor. Otherwise the translation
    // replaces `spoken` before anything is queued, so the two languages are not mixed.
    if (language != "en") {
        const std::vector<llm::Message> messages = {llm::Message::system(translation_prompt(language)),
                                                    llm::Message::user(std::string(text))};
        QD_TRY_ASSIGN(spoken, tutor_->complete(messages, kTranslationTokenLimit, cancel, 0.0f));
    }

    for (const std::string& sentence : common::split_sentences(spoken)) {
        for (const std::string& clause : common::split_clauses(sentence, kMinClauseWords, kMaxClauseWords)) {
            // Checked before each clause, so a cancelled text stops at a clause boundary at the
            // latest. Pieces queued earlier are not taken back here.
            if (cancel.load()) return common::ok();
            std::optional<common::Error> play_failure;
            // The callback returns nothing, so a mixer failure is kept in play_failure for the
            // code after synthesis. Once it is set, later pieces of the clause are skipped, which
            // avoids speech with a gap in it.
            auto queue_piece = [&](std::span<const float> piece) {
                if (piece.empty() || play_failure || cancel.load()) return;
                auto queued = mixer_->play(kAnswerLane, turn, false, piece, voice_->sample_rate);
                if (!queued) play_failure = std::move(queued).error();
            };
            auto said = voice_->synthesize_with(clause, language, &cancel, queue_piece);
            // A synthesis error is reported ahead of a queuing error from the same clause.
            if (!said) return common::fail(std::move(said).error());
            if (play_failure) return common::fail(std::move(*play_failure));
        }
    }
    return common::ok();
}

}  // namespace runtime::live
