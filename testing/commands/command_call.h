// One command called as the page calls it, through the dispatcher, and its
// one reply waited for. A limit names the work the reply waits on, never the
// machine: reaching it means the reply did not come, so a limit that is
// generous for that work costs nothing while the program is right.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/common/dispatcher.h"

namespace test_support {

using CommandLimit = std::chrono::seconds;

// A command's work on the library file, the keyring or a loopback server.
inline constexpr CommandLimit kCommandLimit{20};
// Rendering PDF pages with the real page renderer.
inline constexpr CommandLimit kPageRenderLimit{60};
// Starting the study runtime: loading the voice and the recogniser and
// opening the sound device, before the command's own work.
inline constexpr CommandLimit kStudyRuntimeLimit{60};
// Moving a book's library records and audio to or from the cloud.
inline constexpr CommandLimit kCloudTransferLimit{120};
// Importing a document whose pages are recognised (OCR).
inline constexpr CommandLimit kRecognitionLimit{120};

// The exact text the page receives; "(not handled)" when no command has the
// name, "(no reply)" when none came within the limit.
std::string page_text(const commands::Env& env, std::string name, commands::Json args,
                      CommandLimit limit = kCommandLimit);

// The page's text read back: the value's own JSON text for {"ok":...},
// "error: {message}" for {"err":...}, and the texts above as they are.
std::string page_reply_text(const commands::Env& env, std::string name, commands::Json args,
                            CommandLimit limit = kCommandLimit);
// A page_reply_text answer as JSON: the value parsed, anything else as a string.
commands::Json page_reply_json(const std::string& reply_text);
// The error message of a page_reply_text answer, or "(ok {value text})".
std::string page_reply_error(const std::string& reply_text);

// The reply; nullopt when no command has the name, the error "no reply" when
// none came within the limit.
std::optional<common::Result<commands::Json>> command_reply(const commands::Env& env, std::string name,
                                                            commands::Json args, CommandLimit limit = kCommandLimit);

// The reply's value, or as a JSON string "error: {text}" (a reply that did
// not come within the limit: "error: no reply") or "(not handled)".
commands::Json reply_json(const commands::Env& env, std::string name, commands::Json args,
                          CommandLimit limit = kCommandLimit);

// The error text of a reply_json answer, or "(ok {value})" for a value.
std::string error_text(const commands::Json& reply);

}  // namespace test_support
