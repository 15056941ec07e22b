#include "ServiceHosts.h"

#include "BuildConfig.h"
#include "CountDataTestSupport.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets an environment variable for the object's life; the helper process
// started meanwhile inherits it.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

} // namespace

TEST(ServiceHosts, TestBuildTakesTheVariableOnlyWhenItHoldsAHost) {
    static_assert(BuildConfig::kTestHooks, "the tests run on a test build");
    const wchar_t kVariable[] = L"VELTHARION_SERVICE_HOST_PROBE";
    struct Case {
        const char* label;
        const wchar_t* value; // null: unset
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"unset", nullptr, L"built.in.example"},
        {"empty", L"", L"built.in.example"},
        {"host and port", L"127.0.0.1:44321", L"127.0.0.1:44321"},
    };
    for (const Case& row : cases) {
        ScopedVariable variable(kVariable, row.value);
        EXPECT_EQ(ResolveServiceHost(kVariable, L"built.in.example"), row.expected) << row.label;
    }
}

// The accessors are read once per process, so a process of its own shows
// what a launcher started with these variables uses; each accessor must read
// its own variable, or telemetry would go to the web API.
TEST(ServiceHosts, AProcessStartedWithTheVariablesUsesThem) {
    ScopedVariable api(L"VELTHARION_API_HOST", L"127.0.0.1:1001");
    ScopedVariable cdn(L"VELTHARION_CDN_HOST", L"127.0.0.1:1002");
    ScopedVariable collector(L"VELTHARION_COLLECTOR_HOST", L"127.0.0.1:1003");
    ScopedVariable backup(L"VELTHARION_COLLECTOR_BACKUP_HOST", L"127.0.0.1:1004");
    test_scratch::ScratchFolder folder;
    std::wstring out = folder.File(L"hosts.txt");
    count_test::HelperProcess helper(L"service-hosts \"" + out + L"\"");
    ASSERT_EQ(helper.Wait(), 0u);
    EXPECT_EQ(test_scratch::ReadBytes(out),
              "127.0.0.1:1001\n127.0.0.1:1002\n127.0.0.1:1003\n127.0.0.1:1004\n");
}

TEST(ServiceHosts, WithoutTheVariablesTheBuiltInHostsApply) {
    test_scratch::ScratchFolder folder;
    std::wstring out = folder.File(L"hosts.txt");
    count_test::HelperProcess helper(L"service-hosts \"" + out + L"\"");
    ASSERT_EQ(helper.Wait(), 0u);
    EXPECT_EQ(test_scratch::ReadBytes(out),
              WideToUtf8(std::wstring(BuildConfig::kApiHost) + L"\n" + BuildConfig::kCdnHost + L"\n" +
                         BuildConfig::kCollectorHost + L"\n" + BuildConfig::kCollectorBackupHost + L"\n"));
}
