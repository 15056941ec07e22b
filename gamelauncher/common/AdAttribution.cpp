/*
 * Holds the build's fixed channel record and its registry form. WriteAdInfo stores the record as
 * Base64 under the current user's key, and GetMediaClickId reads back a Base64 click id kept under
 * the same key. The one-time getters cache their results in function statics, so each is worked
 * out once per process.
 */
#include "AdAttribution.h"

#include "BuildConfig.h"
#include "CRegistryHelper.h"
#include "ServiceHosts.h"
#include "TextUtils.h"

#include <json/json.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

// The record up to its last value, which tells the internet-cafe package
// ("1") from the ordinary one ("0").
#define AD_CHANNEL_RECORD_HEAD                                                                               \
    L"{\"ad_pkg_id\":0,\"type\":\"3\",\"track_game_id\":\"47203\",\"track_ad_channel_id\":\"240\","          \
    L"\"track_ad_pkg_id\":\"3542\",\"track_ad_f\":\"c83b1f06e9a2475db4e0f91a6c7d2e58\","                     \
    L"\"track_ad_channel_name\":\"\u901A\u7528CPA\u6E20\u9053\",\"id\":2076572628887117825,"                 \
    L"\"source_pkg_md5\":\"f6a85b0c7fa6dbaf14888bc9f7b160f5\",\"overseas_channel\":\"0\","                   \
    L"\"platform_pkg_type\":\"PC\",\"pc_internet_channel\":\""

// Chosen at compile time by BuildConfig::kInternetCafe; the two literals differ only in the last
// value before the closing brace.
const wchar_t* const kAdChannelRecord =
    BuildConfig::kInternetCafe ? AD_CHANNEL_RECORD_HEAD L"1\"}" : AD_CHANNEL_RECORD_HEAD L"0\"}";

#undef AD_CHANNEL_RECORD_HEAD

const wchar_t* const kAdInfoSubKey = L"SOFTWARE\\VXGameADInfo";
const wchar_t* const kAdInfoValueName = L"47203";
const wchar_t* const kClickIdValueName = L"47203_ClickId";

std::string EncodeAdInfo(const std::wstring& record) {
    std::string utf8 = WideToUtf8(record);
    // Four characters for each started group of three bytes: 10 UTF-8 bytes give 4 * 4 = 16.
    size_t encodedLength = 4 * ((utf8.size() + 2) / 3);
    // One more byte for the terminating zero the encoder writes.
    std::vector<unsigned char> encoded(encodedLength + 1);
    int written = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(utf8.data()),
                                  static_cast<int>(utf8.size()));
    // EVP_EncodeBlock returns the count without the terminating zero, so the string stops before
    // it.
    return std::string(reinterpret_cast<const char*>(encoded.data()), written > 0 ? written : 0);
}

int WriteAdInfo() {
    CRegistryHelper registry(HKEY_CURRENT_USER);
    return static_cast<int>(
        registry.WriteString(kAdInfoSubKey, kAdInfoValueName, Utf8ToWide(EncodeAdInfo(kAdChannelRecord))));
}

std::string DecodeMediaClickId(const std::wstring& base64) {
    std::string text = WideToUtf8(base64);
    if (text.empty())
        return {};
    // At most three bytes come from every four characters; one byte is spare.
    std::vector<unsigned char> decoded(3 * text.size() / 4 + 1);
    int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length <= 0)
        return {};
    decoded.resize(static_cast<size_t>(length));
    std::string id(decoded.begin(), decoded.end());
    // EVP_DecodeBlock counts padding as zero bytes: "YWI=" decodes to three bytes, 'a', 'b' and 0,
    // and the cut leaves "ab".
    return id.substr(0, id.find('\0'));
}

std::string ReadMediaClickIdFrom(const std::wstring& subKey, const std::wstring& valueName) {
    CRegistryHelper registry(HKEY_CURRENT_USER);
    std::wstring value;
    DWORD type = 0;
    if (registry.ReadString(subKey, valueName, value, type) != ERROR_SUCCESS)
        return {};
    return DecodeMediaClickId(value);
}

std::string ReadMediaClickId() {
    return ReadMediaClickIdFrom(kAdInfoSubKey, kClickIdValueName);
}

const std::string& GetMediaClickId() {
    // Read once; an empty id from a missing value is kept too, so a value written later in the run
    // is not seen.
    static const std::string clickId = ReadMediaClickId();
    return clickId;
}

const std::string& GetAdInfoUtf8() {
    static const std::string adInfo = WideToUtf8(kAdChannelRecord);
    return adInfo;
}

bool IsPcInternetChannelRecord(const std::wstring& record) {
    std::string text = WideToAnsi(record);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    bool parsed = false;
    // A parse failure, whether by return value or by exception, counts as not internet-cafe.
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const Json::Exception&) {
        parsed = false;
    }
    if (!parsed || !value.isObject() || !value.isMember("pc_internet_channel"))
        return false;
    const Json::Value& flag = value["pc_internet_channel"];
    // Only the JSON string "1" counts; a number 1, or the string "01", gives false.
    return flag.isString() && flag.asString() == "1";
}

bool IsPcInternetChannel() {
    // A test build may be started as the internet-cafe package.
    static const bool internetCafe = IsPcInternetChannelRecord(kAdChannelRecord) ||
                                     TestHookVariable(L"VELTHARION_TEST_INTERNET_CAFE") == L"1";
    return internetCafe;
}
