// The text of one call from the page, read as JSON.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace shell {

// The call's JSON value, a discarded value when the text is not JSON; values
// nested deeper than 256 levels are left out. Page strings are UTF-16 and may hold half a
// surrogate pair (cut text, a broken file name): such a half, escaped by
// JSON.stringify as "\ud83d", and any invalid UTF-8 byte are read as U+FFFD,
// so that one bad character does not lose the whole call.
Json parse_page_message(std::string_view text);

}  // namespace shell
