#include "TestControlQuery.h"

// The test build's answer is not written yet: every build answers nothing.
bool AnswerControlQuery(SkinUI::CPaintManagerUI&, UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}
