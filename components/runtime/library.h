// The study library as the program opens it: a connection of its own whose
// book and page languages come from the document importer's detector.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "store/language_detector.h"
#include "store/store.h"

namespace runtime {

// The detector the program hands every store it opens.
store::LanguageDetector importer_language_detector();

common::Result<store::Store> open_library(const std::filesystem::path& database);

}  // namespace runtime
