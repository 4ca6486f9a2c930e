// Compiled by the internal-header check with the include folders of one
// target or another; see internal_headers.cmake.
#include "narration/internal/reply_json.h"
