/*
 * Ties each record struct to its JSON forms. A table of field names and kinds drives the shared
 * record reader, which hands back values by position; a converter places them in the struct, and
 * thin public functions pair a table with its converter for one text, a list or a parsed value.
 * Writing goes by hand, once into an ordered JSON value and once through JsonWriter. A field that
 * is added, removed or moved must therefore change in the struct, the table, the converter and
 * both writers together.
 */
#include "quiz/records.h"

#include <array>

#include "studytext/record_reader.h"

namespace runtime::quiz {
namespace {

using ordered_json = nlohmann::ordered_json;
using K = FieldKind;

// A field's position in its table is the index the converter asks for: here start is 0 and end is
// 1.
constexpr std::array<FieldSpec, 2> kRangeFields{{{"start", K::I64}, {"end", K::I64}}};
constexpr RecordSpec kRangeSpec{"QuizPageRange", kRangeFields};

constexpr std::array<FieldSpec, 5> kQuizFields{{
    {"question", K::Text},
    {"choices", K::TextList},
    {"answer", K::U64},
    {"explanation", K::Text},
    {"page", K::I64},
}};
constexpr RecordSpec kQuizSpec{"QuizQuestion", kQuizFields};

// The lenient kinds are fetched with the same accessors as the strict ones: LenientText with
// text(), LenientList with list() and LenientInt with i64().
constexpr std::array<FieldSpec, 9> kInterviewFields{{
    {"question", K::Text},
    {"model_answer", K::Text},
    {"layman_explanation", K::LenientText},
    {"analogy", K::LenientText},
    {"key_points", K::LenientList},
    {"technologies", K::LenientList},
    {"code_example", K::LenientText},
    {"diagram_steps", K::LenientList},
    {"page", K::LenientInt},
}};
constexpr RecordSpec kInterviewSpec{"InterviewQuestion", kInterviewFields};

constexpr std::array<FieldSpec, 5> kResumeFields{{
    {"role", K::Text},
    {"seniority", K::Text},
    {"technologies", K::TextList},
    {"qualifications", K::TextList},
    {"summary", K::Text},
}};
constexpr RecordSpec kResumeSpec{"ResumeAnalysis", kResumeFields};

// The U8 kind is what bounds the score; with U64 here the cast in feedback_from would turn 256
// into 0.
constexpr std::array<FieldSpec, 2> kFeedbackFields{{{"score", K::U8}, {"feedback", K::Text}}};
constexpr RecordSpec kFeedbackSpec{"InterviewFeedback", kFeedbackFields};

QuizPageRange range_from(FieldValues values) { return {values.i64(0), values.i64(1)}; }

// The braces fill the struct in declaration order, so the order of these calls must follow both
// the struct and kQuizFields.
QuizQuestion quiz_from(FieldValues values) {
    return {values.text(0), values.list(1), values.u64(2), values.text(3), values.i64(4)};
}

// Indexes 0 to 3 are all text, so swapping two of them still compiles and silently puts, say, the
// analogy into the model answer.
InterviewQuestion interview_from(FieldValues values) {
    return {values.text(0), values.text(1), values.text(2), values.text(3), values.list(4),
            values.list(5), values.text(6), values.list(7), values.i64(8)};
}

ResumeAnalysis resume_from(FieldValues values) {
    return {values.text(0), values.text(1), values.list(2), values.list(3), values.text(4)};
}

InterviewFeedback feedback_from(FieldValues values) {
    // The reader has checked the range 0 to 255.
    return {static_cast<std::uint8_t>(values.u64(0)), values.text(1)};
}

// The converters take their values by value, so each row is moved in; the rows belong to this
// function and are not used again. Order is kept.
template <class Record>
std::vector<Record> convert_all(std::vector<FieldValues> records, Record (*convert)(FieldValues)) {
    std::vector<Record> out;
    out.reserve(records.size());
    for (FieldValues& values : records) out.push_back(convert(std::move(values)));
    return out;
}

// Record is deduced from the converter, so callers name only a table and a function. Nothing ties
// the two by type: kQuizSpec with range_from would compile and read the wrong fields.
template <class Record>
common::Result<Record> read_one(std::string_view text, const RecordSpec& spec, Record (*convert)(FieldValues)) {
    QD_TRY_ASSIGN(auto records, read_record_text(text, spec, TextShape::One));
    // Relies on TextShape::One giving a record whenever the read succeeds, since front() on an
    // empty vector is undefined.
    return convert(std::move(records.front()));
}

// The list counterpart of read_one: same table and converter, with only the shape changed.
template <class Record>
common::Result<std::vector<Record>> read_list(std::string_view text, const RecordSpec& spec,
                                              Record (*convert)(FieldValues)) {
    QD_TRY_ASSIGN(auto records, read_record_text(text, spec, TextShape::List));
    return convert_all(std::move(records), convert);
}

}  // namespace

// Uses the same table and converter as read_quiz_question, so a change to the fields reaches text
// and parsed values alike.
common::Result<QuizQuestion> quiz_question_from_value(const nlohmann::json& value) {
    QD_TRY_ASSIGN(auto records, read_record_value(value, kQuizSpec, TextShape::One));
    return quiz_from(std::move(records.front()));
}

common::Result<InterviewQuestion> interview_question_from_value(const nlohmann::json& value) {
    QD_TRY_ASSIGN(auto records, read_record_value(value, kInterviewSpec, TextShape::One));
    return interview_from(std::move(records.front()));
}

common::Result<std::vector<QuizPageRange>> quiz_page_ranges_from_value(const nlohmann::json& value) {
    QD_TRY_ASSIGN(auto records, read_record_value(value, kRangeSpec, TextShape::List));
    return convert_all(std::move(records), range_from);
}

common::Result<QuizPageRange> read_quiz_page_range(std::string_view text) {
    return read_one(text, kRangeSpec, range_from);
}
common::Result<QuizQuestion> read_quiz_question(std::string_view text) { return read_one(text, kQuizSpec, quiz_from); }
// salvage_interview_questions calls this for each object it cuts out, so a stricter or looser
// field table also changes what is salvaged.
common::Result<InterviewQuestion> read_interview_question(std::string_view text) {
    return read_one(text, kInterviewSpec, interview_from);
}
common::Result<ResumeAnalysis> read_resume_analysis(std::string_view text) {
    return read_one(text, kResumeSpec, resume_from);
}
common::Result<InterviewFeedback> read_interview_feedback(std::string_view text) {
    return read_one(text, kFeedbackSpec, feedback_from);
}

common::Result<std::vector<QuizPageRange>> read_quiz_page_ranges(std::string_view text) {
    return read_list(text, kRangeSpec, range_from);
}
common::Result<std::vector<QuizQuestion>> read_quiz_questions(std::string_view text) {
    return read_list(text, kQuizSpec, quiz_from);
}
// Gives no partial result; keeping the good elements of a damaged list is left to
// salvage_interview_questions.
common::Result<std::vector<InterviewQuestion>> read_interview_questions(std::string_view text) {
    return read_list(text, kInterviewSpec, interview_from);
}

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the records; the write_json template in the header depends on them. Assigning an
// empty object first discards whatever the value held, and ordered_json keeps insertion order, so
// the order of the assignments is the order of the output.
void to_json(ordered_json& out, const QuizPageRange& range) {
    out = ordered_json::object();
    out["start"] = range.start;
    out["end"] = range.end;
}

void to_json(ordered_json& out, const QuizQuestion& question) {
    out = ordered_json::object();
    out["question"] = question.question;
    out["choices"] = question.choices;
    out["answer"] = question.answer;
    out["explanation"] = question.explanation;
    out["page"] = question.page;
}

// Empty teaching aids are written too, as "" or [], so the object has all nine members whatever
// the model supplied.
void to_json(ordered_json& out, const InterviewQuestion& question) {
    out = ordered_json::object();
    out["question"] = question.question;
    out["model_answer"] = question.model_answer;
    out["layman_explanation"] = question.layman_explanation;
    out["analogy"] = question.analogy;
    out["key_points"] = question.key_points;
    out["technologies"] = question.technologies;
    out["code_example"] = question.code_example;
    out["diagram_steps"] = question.diagram_steps;
    out["page"] = question.page;
}

void to_json(ordered_json& out, const ResumeAnalysis& analysis) {
    out = ordered_json::object();
    out["role"] = analysis.role;
    out["seniority"] = analysis.seniority;
    out["technologies"] = analysis.technologies;
    out["qualifications"] = analysis.qualifications;
    out["summary"] = analysis.summary;
}

// The library stores an 8-bit unsigned score as a number, not a character, so 85 is written as 85.
void to_json(ordered_json& out, const InterviewFeedback& feedback) {
    out = ordered_json::object();
    out["score"] = feedback.score;
    out["feedback"] = feedback.feedback;
}

// The JsonWriter overloads repeat the member names and order of to_json by hand; a change to one
// set needs the same change in the other, or the two forms of a record drift apart.
void write_json(common::JsonWriter& out, const QuizPageRange& range) {
    out.begin_object().key("start").i64(range.start).key("end").i64(range.end).end_object();
}

// Each key is followed at once by its value, and the writer method must suit the member's type:
// string_list for the choices, u64 for the unsigned answer, i64 for the signed page.
void write_json(common::JsonWriter& out, const QuizQuestion& question) {
    out.begin_object();
    out.key("question").string(question.question);
    out.key("choices").string_list(question.choices);
    out.key("answer").u64(question.answer);
    out.key("explanation").string(question.explanation);
    out.key("page").i64(question.page);
    out.end_object();
}

// These names must also match kInterviewFields, or a question written here would not read back
// whole through interview_question_from_value.
void write_json(common::JsonWriter& out, const InterviewQuestion& question) {
    out.begin_object();
    out.key("question").string(question.question);
    out.key("model_answer").string(question.model_answer);
    out.key("layman_explanation").string(question.layman_explanation);
    out.key("analogy").string(question.analogy);
    out.key("key_points").string_list(question.key_points);
    out.key("technologies").string_list(question.technologies);
    out.key("code_example").string(question.code_example);
    out.key("diagram_steps").string_list(question.diagram_steps);
    out.key("page").i64(question.page);
    out.end_object();
}

void write_json(common::JsonWriter& out, const ResumeAnalysis& analysis) {
    out.begin_object();
    out.key("role").string(analysis.role);
    out.key("seniority").string(analysis.seniority);
    out.key("technologies").string_list(analysis.technologies);
    out.key("qualifications").string_list(analysis.qualifications);
    out.key("summary").string(analysis.summary);
    out.end_object();
}

// The score widens from 8 bits to the u64 parameter without loss.
void write_json(common::JsonWriter& out, const InterviewFeedback& feedback) {
    out.begin_object().key("score").u64(feedback.score).key("feedback").string(feedback.feedback).end_object();
}

}  // namespace runtime::quiz
