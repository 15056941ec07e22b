#pragma once

#include <json/json.h>

#include <string>

// JsonCpp's classic reader set up strictly: a comment is a syntax error and
// the root must be an object or an array. False on a syntax error.
bool ParseJsonStrict(const std::string& text, Json::Value& root);

// One line without spaces or a final line feed, members sorted by the bytes
// of their keys, text kept as UTF-8 (not escaped to \u sequences).
std::string WriteJsonCompact(const Json::Value& value);

// The library's multi-line layout (members sorted, three-space indent,
// " : " between key and value) ending with a line feed, text kept as UTF-8.
std::string WriteJsonStyled(const Json::Value& value);
