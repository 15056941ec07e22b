// Linked into every test program. Wine swallows a fault raised inside a
// window procedure (SendMessage, DispatchMessage) and carries on, so a UI
// test could crash half-way and still pass. The first sight of a hardware
// fault or a corrupted heap therefore ends the program with a line on stderr.
#include <windows.h>

#include "FaultGuard.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> g_expectedFaults{0};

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

// "module+offset" of an address, for addr2line.
void DescribeAddress(const char* what, const void* address) {
    HMODULE module = nullptr;
    char path[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module))
        GetModuleFileNameA(module, path, MAX_PATH);
    std::fprintf(stderr, "[fault guard]   %s %p = %s+0x%llx\n", what, address, path,
                 static_cast<unsigned long long>(reinterpret_cast<const char*>(address) -
                                                 reinterpret_cast<const char*>(module)));
}

LONG CALLBACK OnException(PEXCEPTION_POINTERS info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (!IsFatal(record->ExceptionCode) || g_expectedFaults.load() > 0)
        return EXCEPTION_CONTINUE_SEARCH;
    std::fprintf(stderr, "[fault guard] exception 0x%08lx at %p on thread %lu: the test program ends here\n",
                 record->ExceptionCode, record->ExceptionAddress, GetCurrentThreadId());
    DescribeAddress("fault at", record->ExceptionAddress);
    void* frames[16];
    USHORT count = CaptureStackBackTrace(0, 16, frames, nullptr);
    for (USHORT i = 0; i < count; ++i)
        DescribeAddress("frame", frames[i]);
#ifdef _WIN64
    // A call through a null pointer leaves its return address on top of the stack.
    DescribeAddress("caller", *reinterpret_cast<void**>(info->ContextRecord->Rsp));
#endif
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

const PVOID g_handler = AddVectoredExceptionHandler(1, OnException);

// A test that runs past its time-out is killed; without a buffer, what it
// printed up to then still reaches the log and shows where it stood.
const int g_unbufferedOutput = std::setvbuf(stdout, nullptr, _IONBF, 0);

} // namespace

ExpectedFaults::ExpectedFaults() {
    ++g_expectedFaults;
}

ExpectedFaults::~ExpectedFaults() {
    --g_expectedFaults;
}
