// The study tools for a book: the question quiz with its history and voice
// answers, chapter exercises and interview practice.
export { installExercises, renderPageExercises } from "./exercises.js";
export {
  closeInterview,
  installInterviewEvents,
  openInterview,
  openInterviewForBook,
  readInterviewHistory,
  renderInterviewResults,
  showBookAssessmentHistory,
} from "./interview.js";
export { renderQuizResults } from "./quiz-history.js";
export { installQuizVoice } from "./quiz-voice.js";
export { activeQuiz, chooseQuizBooks, installQuizStart, openQuestionQuiz, openQuiz, setActiveQuiz } from "./quiz.js";
