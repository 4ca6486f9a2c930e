// The text of a plain-text or Markdown file, whatever its encoding: UTF-8
// (a byte-order mark dropped), UTF-16 with a byte-order mark or, without
// one, recognised by the NUL bytes of its ASCII letters, and otherwise the
// legacy encoding ICU's charset detector names with confidence, or
// Windows-1252 (Latin-1 with the printer's quotes and dashes). The text is
// never given replacement characters for bytes that are not UTF-8.
#pragma once

#include <string>

namespace commands {

// Takes the file's bytes over: UTF-8 text stays in the same buffer, so a
// large file is not copied.
std::string decode_text_file(std::string bytes);

}  // namespace commands
