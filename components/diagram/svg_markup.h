// The tutor's own SVG drawing. The front end draws the markup inside the web
// view, which can call the program's commands, and the markup comes from a
// reply that document text can steer; so only plain drawing passes: an
// allow-list of SVG elements and presentation attributes, links and url()
// references only to "#" fragments inside the drawing.
#pragma once

#include <string>
#include <string_view>

namespace runtime::diagram {

// The text without a surrounding Markdown code fence, trimmed of white space.
std::string strip_code_fence(std::string_view text);

// True when every tag, attribute and reference of `markup` is plain drawing:
// no script, style or foreign content, no event handler, no outside link,
// no document type, entity or processing instruction other than an XML
// declaration. Text outside the tags is not looked at.
bool svg_markup_allowed(std::string_view markup);

}  // namespace runtime::diagram
