#pragma once

#include <string>

#include "TestScratch.h"

// Sends the process's log to a scratch file while the object lives, so that
// a test can ask whether the line a failure should leave was written.
namespace log_capture {

class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // Whether a line written so far holds every one of the pieces.
    bool Has(const std::wstring& piece, const std::wstring& other = std::wstring()) const;
    // Every line written so far, for a failure message.
    std::string Text() const;

private:
    test_scratch::ScratchFolder folder_;
};

} // namespace log_capture
