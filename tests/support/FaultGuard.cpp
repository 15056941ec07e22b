// Linked into every test program. Wine swallows a fault raised inside a
// window procedure (SendMessage, DispatchMessage) and carries on, so a UI
// test could crash half-way and still pass. The first sight of a hardware
// fault or a corrupted heap therefore ends the program with a line on stderr.
#include <windows.h>

#include <cstdio>

namespace {

bool IsFatal(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case STATUS_HEAP_CORRUPTION:
    case STATUS_STACK_BUFFER_OVERRUN:
        return true;
    default:
        return false;
    }
}

LONG CALLBACK OnException(PEXCEPTION_POINTERS info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (!IsFatal(record->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    std::fprintf(stderr, "[fault guard] exception 0x%08lx at %p on thread %lu: the test program ends here\n",
                 record->ExceptionCode, record->ExceptionAddress, GetCurrentThreadId());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

const PVOID g_handler = AddVectoredExceptionHandler(1, OnException);

} // namespace
