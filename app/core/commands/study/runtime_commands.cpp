// Starting and stopping the study session, the tick that keeps the page and
// the global hold shortcut in step with it, and removing the local profile.
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include <sqlite3.h>

#include "api_key.h"
#include "commands/common/frame.h"
#include "commands/study/handlers.h"
#include "commands/import/import_recognition.h"
#include "commands/library/library_leftovers.h"
#include "commands/common/runtime_access.h"
#include "commands/study/runtime_config.h"
#include "common/unicode.h"
#include "hold_shortcut.h"
#include "ingest/bundled_ocr.h"
#include "library_folder.h"
#include "llm/client.h"
#include "model_path.h"
#include "runtime/controller/ui_event_json.h"
#include "runtime/controller/stored_preferences.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/library.h"
#include "store/library_files.h"
#include "store/store.h"
#include "tts/wav.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

// The two replies tell the outcomes of a start apart: `kReady` when a session was already running
// and nothing was done, `kStarted` when a new one was opened.
constexpr const char* kReady = "Tessaline is ready.";
constexpr const char* kStarted = "Models warmed. Import a PDF or text file to begin.";

// `env.app` may be null, which becomes an error here before it is dereferenced.
common::Result<fs::path> app_data_dir(const Env& env) {
    if (!env.app) return common::fail("The application data folder is unavailable.");
    return env.app->data_dir();
}

// Absent text, "" and "  " all give false, so a caller may dereference the optional after a true
// answer.
bool present_and_not_blank(const std::optional<std::string>& text) {
    return text && !common::trim_unicode_whitespace(*text).empty();
}

// The model typed in the window, trimmed; none when it is blank.
std::optional<std::string> chosen_model(const std::optional<std::string>& typed) {
    if (!present_and_not_blank(typed)) return std::nullopt;
    return std::string(common::trim_unicode_whitespace(*typed));
}

// Start-up backup on a connection of its own; a failure is only reported.
void back_up_library(const fs::path& library_folder, const fs::path& database) {
    std::error_code ec;
    // No backup is made while the restore marker lies in the folder. With an error code given, a
    // failed check reads as "not there", so the backup is then still tried.
    if (fs::exists(library_folder / store::kRestoreMarker, ec)) return;
    // The lambda gives `QD_TRY_ASSIGN` a status to return into, as the function itself returns
    // nothing; both failures then meet in one message.
    auto backed_up = [&]() -> common::Status {
        QD_TRY_ASSIGN(store::Store library, store::Store::open_connection(database));
        return library.backup_library(database);
    }();
    if (!backed_up)
        std::fputs(fmt::format("Could not back up local library: {}\n", backed_up.error().display()).c_str(), stderr);
}

// What killed or failed jobs of earlier runs left behind: their leftover
// files go (page images, library copies, partly written narration audio),
// and recognition of the pages still waiting starts again in the background.
void tidy_after_earlier_runs(shell::App* app, const fs::path& library_folder, const fs::path& database,
                             const fs::path& audio_dir, std::shared_ptr<runtime::narration::Narration> narration) {
    (void)ingest::bundled_ocr::remove_stale_image_folders();
    // Every step here is best effort: results are dropped, and a library that does not open only
    // skips its own cleaning, so tidying cannot make the start fail.
    if (auto library = runtime::open_library(database)) (void)remove_library_leftovers(library_folder, *library);
    (void)tts::remove_partial_audio_files(audio_dir);
    // The task holds its own copies of the path and the shared narration pointer, so it may
    // outlast this call and the session. `app` is a plain pointer and must outlive the task.
    if (narration) spawn_blocking([app, database, narration] { resume_import_recognition(app, database, narration); });
}

bool read_only_library(const common::Error& error) {
    // The SQLite code may sit below wrapping errors, so the whole cause chain is walked. The low
    // eight bits hold the primary code: the extended code 1032 (4 * 256 + 8) gives 8, which is
    // `SQLITE_READONLY`.
    for (const common::Error* link = &error; link != nullptr; link = link->cause())
        if ((link->code() & 0xff) == SQLITE_READONLY) return true;
    return false;
}

// Only a read-only library gets the longer advice naming its folder; other errors are shown by
// their own text alone.
std::string start_failure(const common::Error& error, const fs::path& library_folder) {
    if (!read_only_library(error)) return fmt::format("Could not start audio/models: {}", error.display());
    return fmt::format("Could not start audio/models: {}. Your library in {} cannot be written, so nothing could be "
                       "saved; make that folder writable for your account (and free some disk space), then start "
                       "Quorindel again.",
                       error.display(), library_folder.string());
}

// Removes one file or folder tree; a missing one is no error.
common::Status remove_tree(const fs::path& path, std::string_view failure) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return common::fail(fmt::format("{}: {}", failure, ec.message()));
    return common::ok();
}

}  // namespace

// Works in stages: choose credential and folder, complete the configuration, open the session,
// back up and tidy, set the shortcut, and only then put the session into the slot. An error at any
// stage leaves the slot empty, so the start can be tried again.
common::Result<JsonText> handle_start_runtime(const Env& env, const Args& args) {
    const auto account_id = args.optional_text("accountId");
    const auto access_token = args.optional_text("accessToken");
    const auto gateway_key = args.optional_text("gatewayKey");
    const auto tutor_model = args.optional_text("tutorModel");

    // Held until the outcome is decided, so two starts cannot both open.
    auto slot = lock_runtime(*env.app_state);
    // The arguments of a second start are ignored: the running session stays, even when another
    // account is named.
    if (slot) return Json(kReady);

    // All three values are needed to count as signed in. An account id with a blank token falls
    // back to the stored API key, yet the account still takes part in choosing the library folder
    // and sets `has_account`.
    const bool signed_in = account_id && present_and_not_blank(access_token) && present_and_not_blank(gateway_key);
    std::string credential = signed_in ? *access_token : load_api_key();

    QD_TRY_ASSIGN(fs::path data_dir, app_data_dir(env));
    QD_TRY_ASSIGN(fs::path library_folder, choose_library_folder(data_dir, account_id));

    runtime::controller::RuntimeConfig config = runtime_config_for_data_dir(library_folder, std::move(credential));
    config.has_account = account_id.has_value();
    if (signed_in) {
        config.base_url = tutor_gateway_url();
        config.gateway_key = *gateway_key;
        // The hosted tutor answers with the model it was built for.
        config.model = std::string(llm::kFallbackModel);
    } else if (auto chosen = chosen_model(tutor_model)) {
        config.model = std::move(*chosen);
    }
    // Model locations are resolved with the data folder, not with the library folder chosen for
    // the account.
    config.tts_model_dir = resolve_model_path(config.tts_model_dir, data_dir).string();
    QD_TRY_ASSIGN(fs::path inference_library, locate_inference_library(data_dir));
    config.inference_library = inference_library.string();
    config.stt_model_dir = resolve_model_path(config.stt_model_dir, data_dir).string();
    config.vad_model = resolve_model_path(config.vad_model, data_dir).string();
    // Copied out now, because `config` is moved into `open` below and both paths are needed
    // afterwards.
    const fs::path database = config.db_path;
    const fs::path audio_dir = config.audio_dir;

    auto opened = runtime::controller::StudyRuntime::open(std::move(config));
    if (!opened) return common::fail(start_failure(opened.error(), library_folder));
    std::unique_ptr<StudySession> session = std::move(*opened);

    // Runs once the session has opened the database, and before leftovers are removed and waiting
    // recognition starts again.
    back_up_library(library_folder, database);
    tidy_after_earlier_runs(env.app, library_folder, database, audio_dir, session->narration());

    // A failure drops the new session, which shuts it down.
    QD_TRY(set_global_hold_shortcut(env.app, session->talk_key(), session->platform_hotkey_armed()));

    slot.session() = std::move(session);
    return Json(kStarted);
}

// The model typed in the window, for the running session: blank goes back
// to OPENAI_MODEL or the default. The new model is checked against the
// server's list before the answer, which is the model now asked for.
common::Result<JsonText> handle_set_tutor_model(const Env& env, const Args& args) {
    // The client is taken out under the lock but used after its release, so ticks and playback
    // commands need not wait for the server. The shared pointer keeps the client alive if the
    // session is stopped meanwhile.
    std::shared_ptr<const llm::Client> tutor;
    {
        auto slot = lock_runtime(*env.app_state);
        if (!slot) return common::fail(kStartRuntimeFirst);
        tutor = slot->tutor_client();
    }
    if (!tutor) return common::fail(kStartRuntimeFirst);
    // A gateway key marks a signed-in session, whose model was fixed at the start, so a typed one
    // is refused.
    if (tutor->config().gateway_key) return common::fail("Signed in, the hosted tutor chooses its own model.");
    std::string model = chosen_model(args.text("model")).value_or(llm::personal_model());
    auto settled = run_blocking<std::string>([tutor, model = std::move(model)]() mutable {
        // The model is set before `warm` so that the check concerns the new name. The result of
        // the check is dropped and does not fail the command; the name is read last, so the reply
        // holds what the client has after the check.
        tutor->set_model(std::move(model));
        (void)tutor->warm();
        return tutor->model();
    });
    if (!settled) return common::fail(std::move(settled.error().text));
    return Json(std::move(*settled));
}

common::Result<JsonText> handle_stop_runtime(const Env& env, const Args&) {
    // The session goes before the shortcut is released, so an error from the release is reported
    // with the session already gone.
    drop_runtime(*env.app_state);
    QD_TRY(release_global_hold_shortcut(env.app));
    return Json(nullptr);
}

// True when the running session uses the database lying directly in the data folder. The paths are
// compared as written, without asking the file system.
common::Result<JsonText> handle_legacy_library_active(const Env& env, const Args&) {
    QD_TRY_ASSIGN(fs::path data_dir, app_data_dir(env));
    auto slot = lock_runtime(*env.app_state);
    if (!slot) return common::fail(kStartRuntimeFirst);
    return Json(slot->database_path() == data_dir / kLibraryDatabase);
}

common::Result<JsonText> handle_delete_local_profile(const Env& env, const Args&) {
    std::optional<fs::path> library_folder;
    {
        auto slot = lock_runtime(*env.app_state);
        if (slot) {
            // The folder must be read before the reset, since only the session knows which library
            // is open. Without a session the data folder itself is used further down.
            library_folder = slot->database_path().parent_path();
            // Dropping the session comes before the deletions, so files are not removed under a
            // running session.
            slot.session().reset();
        }
    }
    QD_TRY(release_global_hold_shortcut(env.app));
    QD_TRY(forget_api_key(kDeleteProfileKeyFailure));
    if (!library_folder) {
        QD_TRY_ASSIGN(fs::path data_dir, app_data_dir(env));
        library_folder = std::move(data_dir);
    }
    // SQLite keeps its write-ahead log and shared-memory index beside the database under these
    // suffixes. They belong to that one database and must go with it, so that a new one of the
    // same name does not meet an old log. Files that are missing are passed over.
    for (const char* name : {"study.sqlite3", "study.sqlite3-wal", "study.sqlite3-shm"}) {
        std::error_code ec;
        fs::remove(*library_folder / name, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return common::fail(fmt::format("Could not remove local study data: {}", ec.message()));
    }
    // Only the named files and these two folders go; the library folder itself and its other
    // contents stay.
    QD_TRY(remove_tree(*library_folder / "figures", "Could not remove saved figures"));
    QD_TRY(remove_tree(*library_folder / "audio", "Could not remove generated study audio"));
    return Json(nullptr);
}

common::Result<JsonText> handle_runtime_tick(const Env& env, const Args&) {
    std::vector<runtime::controller::UiEvent> events;
    // These values stand when no session runs: the tick is then no error, the shortcut is resynced
    // as not armed, and the reply is an empty list unless the resync adds a notice.
    std::uint32_t code = runtime::controller::kDefaultTalkKey;
    bool armed = false;
    {
        auto slot = lock_runtime(*env.app_state);
        if (slot) {
            auto ticked = slot->tick();
            // The shortcut stays as it is after a failed step.
            if (!ticked) return common::fail(fmt::format("Runtime error: {}", ticked.error().display()));
            // Events, key and armed state are taken under one lock and so belong to the same step;
            // the shortcut and the JSON are dealt with after its release.
            events = std::move(*ticked);
            armed = slot->platform_hotkey_armed();
            code = slot->talk_key();
        }
    }
    // Repeated on every successful tick, so the shortcut follows the key and armed state the
    // session reports. A notice is put after the session's own events.
    if (auto notice = resync_hold_shortcut(env.app, code, armed))
        events.push_back(runtime::controller::UiEvent{runtime::controller::UiEvent::Notice{std::move(*notice)}});
    return JsonText::written(runtime::controller::ui_events_json(events));
}

}  // namespace commands
