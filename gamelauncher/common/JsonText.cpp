/*
 * Wraps JsonCpp with a strict reader that logs and fails instead of throwing, and one writer setup
 * shared by both output layouts.
 */
#include "JsonText.h"

#include "CLogger.h"

namespace {

std::string Write(const Json::Value& value, const char* indentation) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line; three spaces give the multi-line
    // layout.
    builder["indentation"] = indentation;
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value);
}

} // namespace

bool ParseJsonStrict(const std::string& text, Json::Value& root) {
    Json::Reader reader(Json::Features::strictMode());
    // The reader throws, rather than fails, on nesting deeper than its limit.
    try {
        return reader.parse(text, root, false);
    } catch (const Json::Exception& error) {
        LOG_INFO_A(std::string("JSON text not read: ") + error.what());
        return false;
    }
}

std::string WriteJsonCompact(const Json::Value& value) {
    return Write(value, "");
}

std::string WriteJsonStyled(const Json::Value& value) {
    // writeString does not end its text with a line feed, so one is appended.
    return Write(value, "   ") + "\n";
}
