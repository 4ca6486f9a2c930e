// Key points of a lesson (a page range of a book) for the interface: three
// to six short texts the tutor model writes from the range's page texts,
// cached in the library per book, range and output language under
// "lesson_key_points_v1_{book}_{first}_{last}_{language}" as a compact JSON
// array of strings.
//
// This is the narration pipeline's routine, kept here until the pipeline
// holds it; it uses only the library connection and the tutor client it is
// given and runs on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace llm {
class Client;
}
namespace store {
class Store;
}

namespace commands {

// "Invalid lesson range" when first_page < 1 or last_page < first_page. A
// cached list is answered as it is; otherwise one request is made (none when
// the range has no text). A reply that holds no usable array gives an empty
// list and caches nothing. Store and tutor errors are returned unchanged.
common::Result<std::vector<std::string>> lesson_key_points(store::Store& store, const llm::Client& tutor,
                                                           std::int64_t book_id, std::int64_t first_page,
                                                           std::int64_t last_page);

// The texts of a JSON array holding only strings; none for anything else.
std::optional<std::vector<std::string>> parse_string_array(std::string_view json);

}  // namespace commands
