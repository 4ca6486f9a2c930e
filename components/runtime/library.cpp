/*
 * Opens a store connection and fits it with the importer's language detector.
 */
#include "runtime/library.h"

#include "ingest/page_language.h"

namespace runtime {

store::LanguageDetector importer_language_detector() {
    return {.page = ingest::detect_page_language, .document = ingest::detect_document_language};
}

common::Result<store::Store> open_library(const std::filesystem::path& database) {
    QD_TRY_ASSIGN(store::Store library, store::Store::open_connection(database));
    // Set before the store is returned, so callers receive it with the detector in place.
    library.set_language_detector(importer_language_detector());
    return library;
}

}  // namespace runtime
