/*
 * Streams word boxes through one JSON writer into a single string, one object for each box.
 */
#include "commands/import/ocr_word_box_json.h"

namespace commands {

void write_json(common::JsonWriter& w, const ingest::bundled_ocr::OcrWordBox& box) {
    w.begin_object();
    w.key("text").string(box.text).key("left").f32(box.left).key("top").f32(box.top);
    w.key("width").f32(box.width).key("height").f32(box.height).key("conf").f32(box.conf);
    w.end_object();
}

std::string ocr_word_boxes_json(std::span<const ingest::bundled_ocr::OcrWordBox> boxes) {
    std::string out;
    common::JsonWriter w(out);
    // The array is opened and closed even without boxes, so an empty span still gives valid JSON.
    w.begin_array();
    for (const auto& box : boxes) write_json(w, box);
    w.end_array();
    return out;
}

}  // namespace commands
