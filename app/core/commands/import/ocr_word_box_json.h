// The stored form of a page's recognised words: one JSON array of word boxes,
// kept under the setting "ocr_word_boxes_v1_{page id}" when recognised text
// replaces a page's text. Each box is {"text","left","top","width","height",
// "conf"} in that order; a coordinate or confidence that is not finite is null.
#pragma once

#include <span>
#include <string>

#include "common/json_writer.h"
#include "ingest/bundled_ocr.h"

namespace commands {

void write_json(common::JsonWriter& writer, const ingest::bundled_ocr::OcrWordBox& box);
std::string ocr_word_boxes_json(std::span<const ingest::bundled_ocr::OcrWordBox> boxes);

}  // namespace commands
