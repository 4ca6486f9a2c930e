// The records of quizzes and interview practice and their JSON forms. They
// come back from the tutor model inside its reply, travel between the
// commands and the front end, and page ranges are kept in the library
// settings. Readers follow record_reader.h (object or array form, unknown
// members skipped, duplicates and missing members refused); writers give
// compact JSON with the members in declaration order. Plain values; every
// function is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "common/result.h"

namespace runtime::quiz {

// A range of 1-based pages, both ends included. Any two integers read;
// `select_pages` decides which ranges a book allows.
struct QuizPageRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const QuizPageRange&) const = default;
};

struct QuizQuestion {
    std::string question;
    std::vector<std::string> choices;  // in the order shown
    std::uint64_t answer = 0;          // index of the correct choice
    std::string explanation;
    std::int64_t page = 0;  // page of the excerpt the question was drawn from

    bool operator==(const QuizQuestion&) const = default;
};

// Only `question` and `model_answer` must be present and be strings; the
// teaching aids are read leniently (lenient_value.h) and default to empty.
struct InterviewQuestion {
    std::string question;
    std::string model_answer;
    std::string layman_explanation;
    std::string analogy;
    std::vector<std::string> key_points;
    std::vector<std::string> technologies;
    std::string code_example;
    std::vector<std::string> diagram_steps;
    std::int64_t page = 0;  // 0 when the question comes from the resume alone

    bool operator==(const InterviewQuestion&) const = default;
};

struct ResumeAnalysis {
    std::string role;
    std::string seniority;
    std::vector<std::string> technologies;
    std::vector<std::string> qualifications;
    std::string summary;

    bool operator==(const ResumeAnalysis&) const = default;
};

// The grading of one interview or quiz answer. Any score from 0 to 255
// reads; the graders refuse more than 100.
struct InterviewFeedback {
    std::uint8_t score = 0;
    std::string feedback;

    bool operator==(const InterviewFeedback&) const = default;
};

// Whole-text readers: one value, then only JSON white space.
common::Result<QuizPageRange> read_quiz_page_range(std::string_view text);
common::Result<QuizQuestion> read_quiz_question(std::string_view text);
common::Result<InterviewQuestion> read_interview_question(std::string_view text);
common::Result<ResumeAnalysis> read_resume_analysis(std::string_view text);
common::Result<InterviewFeedback> read_interview_feedback(std::string_view text);

// A JSON array of records; one bad element fails the whole list.
common::Result<std::vector<QuizPageRange>> read_quiz_page_ranges(std::string_view text);
common::Result<std::vector<QuizQuestion>> read_quiz_questions(std::string_view text);
common::Result<std::vector<InterviewQuestion>> read_interview_questions(std::string_view text);

// Readers of command arguments: the same rules applied to an already parsed
// value, with errors worded as for a value (see read_record_value).
common::Result<QuizQuestion> quiz_question_from_value(const nlohmann::json& value);
common::Result<InterviewQuestion> interview_question_from_value(const nlohmann::json& value);
common::Result<std::vector<QuizPageRange>> quiz_page_ranges_from_value(const nlohmann::json& value);

// JSON values in declaration order, for command replies that embed them.
void to_json(nlohmann::ordered_json& out, const QuizPageRange& range);
void to_json(nlohmann::ordered_json& out, const QuizQuestion& question);
void to_json(nlohmann::ordered_json& out, const InterviewQuestion& question);
void to_json(nlohmann::ordered_json& out, const ResumeAnalysis& analysis);
void to_json(nlohmann::ordered_json& out, const InterviewFeedback& feedback);

// The same objects through a record writer, for command replies.
void write_json(common::JsonWriter& out, const QuizPageRange& range);
void write_json(common::JsonWriter& out, const QuizQuestion& question);
void write_json(common::JsonWriter& out, const InterviewQuestion& question);
void write_json(common::JsonWriter& out, const ResumeAnalysis& analysis);
void write_json(common::JsonWriter& out, const InterviewFeedback& feedback);

// Compact JSON text of a record or a list of records.
template <class Record>
std::string write_json(const Record& record) {
    return nlohmann::ordered_json(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace runtime::quiz
