/*
 * Adapts the quiz record readers to one check signature: each check runs the full reader, drops
 * the record it built and keeps only the error text.
 */
#include "commands/common/record_args.h"

#include "quiz/records.h"

namespace commands {
namespace {

template <class Record>
std::optional<std::string> detail_of(const common::Result<Record>& read) {
    // The sense is inverted: an empty result means the value read well.
    if (read) return std::nullopt;
    return read.error().display();
}

std::optional<std::string> check_quiz_question(const Json& value) {
    return detail_of(runtime::quiz::quiz_question_from_value(value));
}

std::optional<std::string> check_interview_question(const Json& value) {
    return detail_of(runtime::quiz::interview_question_from_value(value));
}

}  // namespace

std::optional<std::string> check_quiz_ranges(const Json& value) {
    return detail_of(runtime::quiz::quiz_page_ranges_from_value(value));
}

// Names match exactly, "struct " included. Callers must test for null before calling the result.
RecordCheck record_check(std::string_view record) {
    if (record == "struct QuizQuestion") return check_quiz_question;
    if (record == "struct InterviewQuestion") return check_interview_question;
    return nullptr;
}

}  // namespace commands
