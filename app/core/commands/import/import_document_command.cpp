// `import_document`: the import runs as a blocking task on the session's
// shared library store; the runtime lock is held only to take the handles,
// which keep the store and the narration pipeline alive should the session
// stop meanwhile. After a successful import, recognition of the PDF's pages
// and the outline inference start on the blocking pool, unawaited.
// `cancel_import` stops the import the page gave the same id, at any point
// before its book is stored; it then answers "Import cancelled.".
#include <fmt/format.h>

#include "commands/import/document_import.h"
#include "commands/common/frame.h"
#include "commands/import/import_commands.h"
#include "commands/import/import_outline.h"
#include "commands/import/import_recognition.h"
#include "commands/common/runtime_access.h"
#include "narration/narration.h"

namespace commands {

common::Result<JsonText> handle_import_document(const Env& env, const Args& args) {
    const std::filesystem::path path = args.text("path");
    const std::optional<std::string> import_id = args.optional_text("importId");
    std::shared_ptr<SharedLibrary> library;
    std::filesystem::path database;
    std::shared_ptr<runtime::narration::Narration> narration;
    {
        auto guard = lock_runtime(*env.app_state);
        if (!guard) return common::fail(kStartRuntimeFirst);
        library = guard->shared_library();
        database = guard->database_path();
        narration = guard->narration();
    }
    if (!library || !narration) return common::fail(kStartRuntimeFirst);

    ingest::PdfImportLimits limits;
    std::shared_ptr<std::atomic<bool>> stop;
    if (import_id) {
        stop = env.app_state->imports.take(*import_id);
        limits.stop = stop.get();
    }
    auto outcome = run_blocking<common::Result<ImportOutcome>>(
        [&] { return import_document_blocking(path, database, *library, limits); });
    if (import_id) env.app_state->imports.give_back(*import_id);
    if (!outcome) return common::fail(fmt::format("Import task failed: {}", outcome.error().text));
    QD_TRY_ASSIGN(const ImportOutcome imported, std::move(*outcome));

    shell::App* app = env.app;
    const std::int64_t book_id = imported.book_id;
    if (imported.ocr_source) {
        spawn_blocking([app, database, pdf = *imported.ocr_source, narration, book_id] {
            import_ocr_task(app, database, pdf, narration, book_id);
        });
    }
    if (imported.outline_pending)
        spawn_blocking([app, database, narration, book_id] { import_outline_task(app, database, narration, book_id); });
    return Json(book_id);
}

common::Result<JsonText> handle_cancel_import(const Env& env, const Args& args) {
    env.app_state->imports.stop(args.text("importId"));
    return Json(nullptr);
}

}  // namespace commands
