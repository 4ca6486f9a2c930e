// Test fixtures of the recogniser tests: the stand-in
// Moonshine model set, the real Silero model, and speech from espeak-ng.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

namespace stt::test {

using ScratchDir = test_support::TempDir;

// Writes the stand-in models into `folder`; they decode any audio long enough
// to `words`, in order.
void make_standin(const std::filesystem::path& folder, const std::vector<std::string>& words);

// The words every shared stand-in decodes to, and a folder holding that set,
// made once per test program.
const std::vector<std::string>& standin_words();
const std::filesystem::path& shared_standin();

std::filesystem::path silero_model();

// `text` spoken by espeak-ng, as 16000 Hz mono float samples.
std::vector<float> speak(const std::string& text);

// Runs a program (searched on PATH) and fails the test when it fails.
void run(const std::string& program, const std::vector<std::string>& args);

void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace stt::test
