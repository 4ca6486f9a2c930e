// The core's commands, one function each, named after its command in lower
// camel case. Each takes the command's arguments as one object, under the
// core's own keys, and resolves to the command's result or rejects with its
// error text. A key the command does not take is refused here, before the
// call: the core would only ignore it. tests/commands.test.js holds the
// names and keys to the core's command table, and every call the page makes
// to the functions it calls.
import { call } from "./bridge.js";

// A key ending in "?" may be left out (or null).
function command(name, keys = []) {
  const taken = new Set(keys.map((key) => key.replace(/\?$/, "")));
  const send = (args = {}) => {
    const unknown = Object.keys(args ?? {}).filter((key) => !taken.has(key));
    if (unknown.length) return Promise.reject(new TypeError(`${name} takes no ${unknown.map((k) => `"${k}"`).join(", ")}`));
    return call(name, args ?? {});
  };
  return Object.defineProperties(send, {
    name: { value: name.replace(/_(\w)/g, (_, c) => c.toUpperCase()) },
    command: { value: name },
    keys: { value: Object.freeze([...keys]) },
  });
}

// In the order of the core's table. Two of its commands are not here: the
// page never cancels the model download (its setup only pauses and retries)
// and reads a resume script only with its checkpoint.
export const commands = Object.freeze({
  startRuntime: command("start_runtime", ["accountId?", "accessToken?", "gatewayKey?", "tutorModel?"]),
  stopRuntime: command("stop_runtime"),
  runtimeTick: command("runtime_tick"),
  legacyLibraryActive: command("legacy_library_active"),
  refreshTutorToken: command("refresh_tutor_token", ["accessToken"]),
  setTutorModel: command("set_tutor_model", ["model"]),
  pause: command("pause"),
  resume: command("resume"),
  togglePause: command("toggle_pause"),
  seekBookPage: command("seek_book_page", ["page"]),
  setPosition: command("set_position", ["bookId", "page", "sentenceIndex", "announce?"]),
  narratedPages: command("narrated_pages", ["bookId"]),
  sayText: command("say_text", ["text"]),
  setSpeed: command("set_speed", ["speed"]),
  setVolume: command("set_volume", ["volume"]),
  setVoice: command("set_voice", ["voice"]),
  selectedVoice: command("selected_voice"),
  previewVoice: command("preview_voice"),
  voices: command("voices"),
  openBook: command("open_book", ["bookId", "startPage?", "endPage?"]),
  chooseMode: command("choose_mode", ["mode", "startPage?"]),
  setBookLanguage: command("set_book_language", ["bookId", "language"]),
  chooseChapterExercise: command("choose_chapter_exercise", ["accept"]),
  holdDown: command("hold_down"),
  holdUp: command("hold_up"),
  quizHold: command("quiz_hold", ["down"]),
  setQuizInput: command("set_quiz_input", ["active"]),
  setHotkeyCapture: command("set_hotkey_capture", ["capture"]),
  rebindHotkey: command("rebind_hotkey", ["firstVk", "secondVk"]),
  selectedHotkey: command("selected_hotkey"),
  platformHotkeyEvent: command("platform_hotkey_event", ["pressed"]),
  saveApiKey: command("save_api_key", ["apiKey"]),
  hasSavedKey: command("has_saved_key"),
  forgetSavedKey: command("forget_saved_key"),
  deleteLocalProfile: command("delete_local_profile"),
  deviceInfo: command("device_info", ["candidateId"]),
  appChannel: command("app_channel"),
  debugLog: command("debug_log", ["msg"]),
  pageScript: command("page_script", ["bookId", "startPage", "endPage", "mode?"]),
  cachedPassageScript: command("cached_passage_script", ["bookId", "page", "mode?"]),
  extractStudyNotes: command("extract_study_notes", ["bookId", "scope", "material"]),
  pageDiagrams: command("page_diagrams", ["bookId", "startPage", "endPage"]),
  answerDiagrams: command("answer_diagrams", ["bookId", "startPage", "endPage"]),
  deleteAnswerDiagram: command("delete_answer_diagram", ["bookId", "id"]),
  pageFigures: command("page_figures", ["bookId", "page"]),
  originalPdfPage: command("original_pdf_page", ["bookId", "page"]),
  studyFigure: command("study_figure", ["query"]),
  quizSpeech: command("quiz_speech", ["speechId", "text"]),
  stopQuizSpeech: command("stop_quiz_speech"),
  generateQuiz: command("generate_quiz", ["bookId", "ranges", "difficulty", "questionCount", "choiceCount", "questionFormat", "previousQuestions", "studyGoal?", "studyLevel?", "studyInstitution?"]),
  evaluateQuizAnswer: command("evaluate_quiz_answer", ["bookId", "question", "answer"]),
  setRelatedStudyBooks: command("set_related_study_books", ["bookId", "related"]),
  getRelatedStudyBooks: command("get_related_study_books", ["bookId"]),
  relatedBookRanges: command("related_book_ranges", ["bookId", "relatedId", "ranges?"]),
  generateInterview: command("generate_interview", ["bookId?", "profile", "difficulty", "questionCount", "previousQuestions"]),
  recommendInterviewCount: command("recommend_interview_count", ["bookId?", "profile"]),
  evaluateInterview: command("evaluate_interview", ["bookId?", "profile", "difficulty", "question", "answer"]),
  coachInterview: command("coach_interview", ["question", "query", "profile", "assessmentOnly?"]),
  analyzeResumeText: command("analyze_resume_text", ["text"]),
  extractDocumentText: command("extract_document_text", ["path"]),
  answerExercise: command("answer_exercise", ["bookId", "page", "question", "learnerAnswer?"]),
  chooseDocument: command("choose_document"),
  importDocument: command("import_document", ["path", "importId?"]),
  cancelImport: command("cancel_import", ["importId"]),
  recentBooks: command("recent_books"),
  bookSections: command("book_sections", ["bookId"]),
  bookProgress: command("book_progress", ["bookId"]),
  studyHistory: command("study_history", ["bookId"]),
  recentHistory: command("recent_history"),
  sourcePages: command("source_pages", ["bookId", "startPage", "endPage"]),
  teachingSourceRange: command("teaching_source_range", ["bookId", "page"]),
  cloudApplyLastActive: command("cloud_apply_last_active", ["bookId", "page", "sentenceIndex"]),
  lessonKeyPoints: command("lesson_key_points", ["bookId", "startPage", "endPage"]),
  refreshSourceOutline: command("refresh_source_outline", ["bookId"]),
  saveBookMetadata: command("save_book_metadata", ["bookId", "title", "category", "userTitle?"]),
  fillMissingBookCategory: command("fill_missing_book_category", ["bookId", "category"]),
  fillMissingBookTitle: command("fill_missing_book_title", ["bookId", "title"]),
  deleteBook: command("delete_book", ["bookId"]),
  backupLocalLibrary: command("backup_local_library"),
  cloudRestoreRequired: command("cloud_restore_required"),
  cloudRestoreCompleted: command("cloud_restore_completed"),
  setBookStudyMode: command("set_book_study_mode", ["bookId", "mode", "startPage"]),
  setBookStudyFoundation: command("set_book_study_foundation", ["bookId", "fromZero"]),
  bookLanguage: command("book_language", ["bookId"]),
  cloudBookSnapshot: command("cloud_book_snapshot", ["bookId"]),
  cloudBookDigest: command("cloud_book_digest", ["bookId"]),
  cloudMergeBook: command("cloud_merge_book", ["bookId", "snapshot"]),
  cloudRestorePagesOnly: command("cloud_restore_pages_only", ["snapshot", "expectedPageCount?"]),
  cloudApplyResumeScript: command("cloud_apply_resume_script", ["bookId", "script"]),
  cloudResumeCheckpoint: command("cloud_resume_checkpoint", ["bookId"]),
  cloudPrepareUpload: command("cloud_prepare_upload", ["bookId"]),
  cloudUploadSigned: command("cloud_upload_signed", ["bookId", "signedUrls?", "signedUrl?"]),
  cloudDownloadSigned: command("cloud_download_signed", ["snapshot", "signedUrls?", "signedUrl?", "expectedTotal?", "expectedPageCount?"]),
  cloudAudioList: command("cloud_audio_list", ["bookId"]),
  cloudAudioRead: command("cloud_audio_read", ["bookId", "entry"]),
  cloudAudioRestore: command("cloud_audio_restore", ["bookId", "entry", "bytes"]),
  downloadModels: command("download_models"),
  modelsStatus: command("models_status"),
});
