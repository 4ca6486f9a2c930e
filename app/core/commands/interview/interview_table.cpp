// The command table's rows of interviews, the learner's documents as text
// and printed exercises.
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "commands/interview/interview_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// The third field is true for arguments that may be left out; the handler must then read them in a
// way that allows for it, as optional_i64 does for bookId.
constexpr ArgSpec kGenerateInterviewArgs[] = {{"bookId", K::I64, true}, {"profile", K::Text}, {"difficulty", K::Text}, {"questionCount", K::Usize}, {"previousQuestions", K::TextList}};
constexpr ArgSpec kRecommendInterviewCountArgs[] = {{"bookId", K::I64, true}, {"profile", K::Text}};
// The explicit false only fills the third place, so that the record's type name can stand in the
// fourth.
constexpr ArgSpec kEvaluateInterviewArgs[] = {{"bookId", K::I64, true}, {"profile", K::Text}, {"difficulty", K::Text}, {"question", K::Record, false, "struct InterviewQuestion"}, {"answer", K::Text}};
constexpr ArgSpec kCoachInterviewArgs[] = {{"question", K::Record, false, "struct InterviewQuestion"}, {"query", K::Text}, {"profile", K::Text}, {"assessmentOnly", K::Bool, true}};
constexpr ArgSpec kAnalyzeResumeTextArgs[] = {{"text", K::Text}};
constexpr ArgSpec kExtractDocumentTextArgs[] = {{"path", K::Path}};
// Unlike in the interview rows, bookId is required here: an exercise is always on a page of a
// book, and the handler reads both with i64.
constexpr ArgSpec kAnswerExerciseArgs[] = {{"bookId", K::I64}, {"page", K::I64}, {"question", K::Text}, {"learnerAnswer", K::Text, true}};

// Each row ties a command name to its argument list and handler. An argument renamed in a list has
// to be renamed in the handler too, which looks it up by the same string.
constexpr CommandSpec kInterviewCommands[] = {
    {"generate_interview", false, kGenerateInterviewArgs, handle_generate_interview},
    {"recommend_interview_count", false, kRecommendInterviewCountArgs, handle_recommend_interview_count},
    {"evaluate_interview", false, kEvaluateInterviewArgs, handle_evaluate_interview},
    {"coach_interview", false, kCoachInterviewArgs, handle_coach_interview},
    {"analyze_resume_text", false, kAnalyzeResumeTextArgs, handle_analyze_resume_text},
    {"extract_document_text", false, kExtractDocumentTextArgs, handle_extract_document_text},
    {"answer_exercise", false, kAnswerExerciseArgs, handle_answer_exercise},
};

}  // namespace

// The span stays valid for the whole run, since the array it views has static storage.
std::span<const CommandSpec> interview_command_rows() { return kInterviewCommands; }

}  // namespace commands
