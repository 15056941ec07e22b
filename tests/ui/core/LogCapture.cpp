/*
 * Points the shared logger at a capture file in a scratch folder while the object lives, and reads
 * back whatever file the logger currently names.
 */
#include "LogCapture.h"

#include "CLogger.h"
#include "TextUtils.h"

#include <fstream>
#include <sstream>

namespace log_capture {

CLogCapture::CLogCapture() {
    CLogger::GetInstance().Open(WideToAnsi(folder_.Path()) + "capture", CLogger::kSinkFile);
}

CLogCapture::~CLogCapture() {
    // No sink: the tests' usual silence, and the file is let go.
    CLogger::GetInstance().Open(WideToAnsi(folder_.Path()) + "capture", 0);
}

std::string CLogCapture::Text() const {
    std::ifstream in(CLogger::GetInstance().GetFileName(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Each line is checked for both pieces. An empty other is found in every line, so one piece alone
// then decides.
bool CLogCapture::Has(const std::wstring& piece, const std::wstring& other) const {
    std::istringstream lines(Text());
    const std::string first = WideToAnsi(piece);
    const std::string second = WideToAnsi(other);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace log_capture
