/*
 * Reads hardware and per-user identifiers: CPUID leaf 1, an Ethernet MAC, WMI serials, a fresh
 * GUID and a GUID kept in the registry. The WMI reads go through QueryWmiText, whose small RAII
 * helpers release COM references, BSTRs and the COM initialisation on every early return.
 * GetMacAddress keeps its last answer in g_lastMac under g_macMutex, so a failed adapter listing
 * can fall back to it.
 */
#include "DeviceId.h"

#include "CRegistryHelper.h"
#include "TextUtils.h"

#include <objbase.h>
#include <wbemidl.h>

#include <cpuid.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The twelve digits of an all-zero six-byte address, which PickMacAddress passes over.
const wchar_t kAllZeroMac[] = L"000000000000";

std::mutex g_macMutex;
std::wstring g_lastMac;

// Owns one COM interface pointer and releases it on destruction. put() exposes the slot for an
// out-parameter and releases nothing held there, so it is used only while the slot is empty.
template <typename T> class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (ptr_)
            ptr_->Release();
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T** put() { return &ptr_; }

private:
    T* ptr_ = nullptr;
};

// SysFreeString accepts null, so a failed allocation needs no separate check.
class BString {
public:
    explicit BString(const wchar_t* text) : value_(SysAllocString(text)) {}
    BString(const BString&) = delete;
    BString& operator=(const BString&) = delete;
    ~BString() { SysFreeString(value_); }
    BSTR get() const { return value_; }

private:
    BSTR value_;
};

// COM is uninitialised only when this call initialised it (or added a
// reference): after RPC_E_CHANGED_MODE the caller's apartment must stay.
class ComScope {
public:
    ComScope() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialised_)
            CoUninitialize();
    }

private:
    bool initialised_;
};

std::wstring QueryWmiText(const wchar_t* query, const wchar_t* property) {
    std::wstring result;
    ComScope com;

    // CoInitializeSecurity can be set only once per process; RPC_E_TOO_LATE means it is already
    // set, and that is accepted.
    HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(hr) && hr != RPC_E_TOO_LATE)
        return result;

    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.put()))))
        return result;

    ComRef<IWbemServices> services;
    BString nameSpace(L"ROOT\\CIMV2");
    if (FAILED(locator->ConnectServer(nameSpace.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      services.put())))
        return result;
    // Sets impersonation on the WMI proxy so its calls run under the caller's identity.
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return result;

    ComRef<IEnumWbemClassObject> objects;
    BString language(L"WQL");
    BString queryText(query);
    if (FAILED(services->ExecQuery(language.get(), queryText.get(),
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   objects.put())))
        return result;

    // Reads every returned object. Each one with a string value overwrites result, so the last
    // such object wins; an object without one leaves the earlier value.
    for (;;) {
        ComRef<IWbemClassObject> object;
        ULONG returned = 0;
        if (FAILED(objects->Next(WBEM_INFINITE, 1, object.put(), &returned)) || returned == 0)
            break;
        // VariantClear frees the BSTR the Get call placed here, and object releases the row at the
        // end of each pass.
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(object->Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
            value.bstrVal != nullptr)
            result.assign(value.bstrVal, SysStringLen(value.bstrVal));
        VariantClear(&value);
    }
    return result;
}

} // namespace

std::wstring GetCpuId() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1 gives the signature in EAX and the feature flags in EDX. When the leaf is
    // unavailable, __get_cpuid returns 0 and all four values stay 0.
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    return FormatWide(L"%08X%08X", edx, eax);
}

std::wstring PickMacAddress(const IP_ADAPTER_INFO* adapters, const std::wstring& previous) {
    // Non-Ethernet adapters are skipped, while each Ethernet adapter clears the earlier answer. So
    // when every Ethernet address is zero the last one is returned, and with no Ethernet adapter
    // previous comes back unchanged.
    std::wstring result = previous;
    for (const IP_ADAPTER_INFO* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
        if (adapter->Type != MIB_IF_TYPE_ETHERNET)
            continue;
        result.clear();
        // The length is capped at the Address array's size, so a bad AddressLength cannot read
        // past it. Example: bytes 00 1A 2B 3C 4D 5E give "001A2B3C4D5E".
        UINT length = adapter->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH ? adapter->AddressLength
                                                                          : MAX_ADAPTER_ADDRESS_LENGTH;
        for (UINT i = 0; i < length; ++i)
            result += FormatWide(L"%02X", adapter->Address[i]);
        // An address shorter than six bytes does not begin with twelve zeros.
        if (result.compare(0, 12, kAllZeroMac) != 0)
            return result;
    }
    return result;
}

std::wstring GetMacAddress() {
    // The lock keeps the read and the update of g_lastMac together when several threads ask at
    // once.
    std::lock_guard<std::mutex> lock(g_macMutex);
    // The first call offers room for one entry. On ERROR_BUFFER_OVERFLOW, bytes holds the size
    // needed, which is rounded down to whole entries plus one. Example: a need of 2.5 entries
    // gives 3.
    ULONG bytes = sizeof(IP_ADAPTER_INFO);
    std::vector<IP_ADAPTER_INFO> adapters(1);
    DWORD result = GetAdaptersInfo(adapters.data(), &bytes);
    if (result == ERROR_BUFFER_OVERFLOW) {
        adapters.resize(bytes / sizeof(IP_ADAPTER_INFO) + 1);
        bytes = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
        result = GetAdaptersInfo(adapters.data(), &bytes);
    }
    if (result != NO_ERROR)
        return g_lastMac;
    g_lastMac = PickMacAddress(adapters.data(), g_lastMac);
    return g_lastMac;
}

std::wstring GetBaseBoardSerial() {
    return QueryWmiText(L"SELECT * FROM Win32_BaseBoard", L"SerialNumber");
}

std::wstring GetSystemUuid() {
    return QueryWmiText(L"SELECT * FROM Win32_ComputerSystemProduct", L"UUID");
}

// Each part is printed at its full width, 8+4+4+16 = 32 hex digits, and the buffer's 33rd byte
// holds the terminator. A failed creation gives an empty string.
std::string NewGuidString() {
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    char text[33] = {};
    std::snprintf(text, sizeof(text), "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return text;
}

// A stored value is returned as it is. Otherwise a new GUID is written and returned, so later
// calls read that same GUID back.
std::wstring GetOrCreateUdid2(const std::wstring& subKey) {
    CRegistryHelper registry(HKEY_CURRENT_USER);
    std::wstring udid;
    DWORD type = 0;
    if (registry.ReadString(subKey, L"UDID2", udid, type) == ERROR_SUCCESS)
        return udid;
    udid = Utf8ToWide(NewGuidString());
    registry.WriteString(subKey, L"UDID2", udid);
    return udid;
}
