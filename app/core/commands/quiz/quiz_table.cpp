// The command table's rows of quizzes and a book's related books.
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "commands/quiz/quiz_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// The names must match the keys that handle_generate_quiz looks up. The three marked optional are
// the ones it reads through text_or_empty.
constexpr ArgSpec kGenerateQuizArgs[] = {{"bookId", K::I64}, {"ranges", K::QuizRanges}, {"difficulty", K::Text}, {"questionCount", K::Usize}, {"choiceCount", K::Usize}, {"questionFormat", K::Text}, {"previousQuestions", K::TextList}, {"studyGoal", K::Text, true}, {"studyLevel", K::Text, true}, {"studyInstitution", K::Text, true}};
// The record argument also names its record type in the fourth position; the false before it is
// spelled out just to reach that position.
constexpr ArgSpec kEvaluateQuizAnswerArgs[] = {{"bookId", K::I64}, {"question", K::Record, false, "struct QuizQuestion"}, {"answer", K::Text}};
constexpr ArgSpec kSetRelatedStudyBooksArgs[] = {{"bookId", K::I64}, {"related", K::IdList}};
constexpr ArgSpec kGetRelatedStudyBooksArgs[] = {{"bookId", K::I64}};
// Leaving out ranges turns the command from saving into reading, so the optional mark is part of
// how it works.
constexpr ArgSpec kRelatedBookRangesArgs[] = {{"bookId", K::I64}, {"relatedId", K::I64}, {"ranges", K::QuizRanges, true}};

// Argument arrays and handlers are paired by hand, so a renamed argument must change both in its
// array and in the handler.
constexpr CommandSpec kQuizCommands[] = {
    {"generate_quiz", false, kGenerateQuizArgs, handle_generate_quiz},
    {"evaluate_quiz_answer", false, kEvaluateQuizAnswerArgs, handle_evaluate_quiz_answer},
    {"set_related_study_books", false, kSetRelatedStudyBooksArgs, handle_set_related_study_books},
    {"get_related_study_books", false, kGetRelatedStudyBooksArgs, handle_get_related_study_books},
    {"related_book_ranges", false, kRelatedBookRangesArgs, handle_related_book_ranges},
};

}  // namespace

std::span<const CommandSpec> quiz_command_rows() { return kQuizCommands; }

}  // namespace commands
