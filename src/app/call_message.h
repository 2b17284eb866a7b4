#pragma once

// Reading one call from a page: the JSON text {"name", "args", ...}.
//
// Pictures and files travel in `args.bytes` as an array of byte values: fifteen megabytes of
// picture are some fifty megabytes of text, and read into a JSON tree they would cost a node per
// byte. So a flat array of integers 0 to 255 under the top-level `args.bytes` is read straight into
// a binary value, and the rest of the text goes through the strict parser as before. Anything else
// under `bytes` (another element, nesting, a repeated key) is parsed as ordinary JSON, so the
// command's own argument check reports it in its usual words.

#include "common/json.h"

#include <string_view>

namespace parcelory::app {

// The message as json::parse reads it, except that `args.bytes`, when it is an array of byte
// values, is a binary value. Fails with json::parse's DecodeError and text.
json::Json parse_call_message(std::string_view text);

}  // namespace parcelory::app
