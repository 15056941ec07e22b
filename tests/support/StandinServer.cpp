#include "StandinServer.h"

#include "BuildConfig.h"
#include "CurlHandle.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// Lets unique_ptr free the header list built in call with curl_slist_free_all, whether call
// returns or throws.
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// call can run on several threads at once, for example StopOnRequest's watcher beside the test
// thread. call_once makes whichever thread arrives first initialise libcurl, exactly once per
// process.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// This is libcurl's write callback: each chunk is appended to the std::string given as WRITEDATA.
// Returning the full byte count tells libcurl the chunk was consumed.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    // No exception may cross libcurl's frames; 0 makes it abort the transfer.
    try {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

// Decodes standard Base64 by shifting six bits per character into buffer and emitting a byte
// whenever eight are pending. For example, "TWE=" gives T=19 and W=22, which make 12 bits, so 0x4D
// 'M' is emitted and 4 bits remain. E=4 then gives 10 bits and 0x61 'a', and '=' ends the loop, so
// the result is "Ma". Leftover padding bits are dropped.
std::string decodeBase64(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        unsigned value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            throw std::runtime_error("the stand-in's request log holds bad Base64");
        // At most 13 bits are ever pending and the mask keeps only 8, so high bits of buffer that
        // wrap away on the shift do not matter.
        buffer = (buffer << 6) | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Returns the supervisor's host:port. An unset or empty variable throws, so a test run outside the
// harness fails with a readable message instead of contacting an empty address.
std::string controlAddress() {
    const char* value = std::getenv("VELTHARION_STANDIN_CONTROL");
    if (value == nullptr || *value == '\0')
        throw std::runtime_error("VELTHARION_STANDIN_CONTROL is not set: run this test through "
                                 "tools/harness/run-tests.sh, which starts the stand-in publisher");
    return value;
}

// port, setResponse, setFaults, setRefusing and requests all run this check first, so a misspelt
// role throws invalid_argument before any control request is sent.
void checkRole(const std::string& role) {
    if (role != "api" && role != "cdn" && role != "collector" && role != "collector_backup")
        throw std::invalid_argument("unknown stand-in role '" + role +
                                    "' (api, cdn, collector or collector_backup)");
}

} // namespace

// control_ is set in the initializer list because call needs it for the first request. tls and
// unknown_ca are always sent, and other_host only when asked for. The whole answer is kept as
// ports_, and port reads a role's entry from it by name.
StandinServer::StandinServer(bool tls, Certificate certificate) : control_(controlAddress()) {
    nlohmann::json spec = {{"tls", tls}, {"unknown_ca", certificate == Certificate::UnknownCa}};
    if (certificate == Certificate::OtherHost)
        spec["other_host"] = true;
    nlohmann::json answer = call("POST", "/instances", spec.dump());
    id_ = answer.at("id").get<std::string>();
    scheme_ = answer.at("scheme").get<std::string>();
    ports_ = answer;
}

// An exception must not leave a destructor, so a failed DELETE becomes a non-fatal GoogleTest
// failure of the running test.
StandinServer::~StandinServer() {
    try {
        call("DELETE", "/instances/" + id_, {});
    } catch (const std::exception& e) {
        ADD_FAILURE() << "stopping stand-in instance " << id_ << ": " << e.what();
    }
}

// at throws when the creation answer holds no entry for the role.
int StandinServer::port(const std::string& role) const {
    checkRole(role);
    return ports_.at(role).get<int>();
}

std::string StandinServer::host(const std::string& role) const {
    return "127.0.0.1:" + std::to_string(port(role));
}

std::string StandinServer::url(const std::string& role, const std::string& path) const {
    return scheme_ + "://" + host(role) + path;
}

void StandinServer::putFile(const std::string& path, const std::string& bytes) {
    // rfind('/', 0) == 0 tests for a leading slash, so "pkg/a.7z" and "/pkg/a.7z" both become
    // .../files/pkg/a.7z.
    call("PUT", "/instances/" + id_ + "/files" + (path.rfind('/', 0) == 0 ? path : "/" + path), bytes);
}

void StandinServer::setResponse(const std::string& role, const std::string& method, const std::string& path,
                                int status, const std::string& body, const Headers& headers) {
    checkRole(role);
    // Headers go as an array of [name, value] pairs rather than an object, so their order and any
    // repeated names survive.
    nlohmann::json headerList = nlohmann::json::array();
    for (const auto& [name, value] : headers)
        headerList.push_back(nlohmann::json::array({name, value}));
    nlohmann::json spec = {{"role", role},     {"method", method},      {"path", path},
                           {"status", status}, {"headers", headerList}, {"body", body}};
    call("POST", "/instances/" + id_ + "/responses", spec.dump());
}

void StandinServer::setFaults(const std::string& role, const std::string& path,
                              const nlohmann::json& script) {
    checkRole(role);
    nlohmann::json spec = {{"role", role}, {"path", path}, {"script", script}};
    call("POST", "/instances/" + id_ + "/faults", spec.dump());
}

void StandinServer::setRefusing(const std::string& role, bool refuse) {
    checkRole(role);
    nlohmann::json spec = {{"role", role}, {"refuse", refuse}};
    call("POST", "/instances/" + id_ + "/refuse", spec.dump());
}

// No role check applies here. The settings are sent as given and the supervisor's answer is
// returned.
nlohmann::json StandinServer::setDemo(const nlohmann::json& settings) {
    return call("POST", "/instances/" + id_ + "/demo", settings.dump());
}

std::vector<StandinServer::Request> StandinServer::requests(const std::string& role) const {
    std::string path = "/instances/" + id_ + "/log";
    // An empty role asks for the whole log; a named role is checked and added as a query filter.
    if (!role.empty()) {
        checkRole(role);
        path += "?role=" + role;
    }
    std::vector<Request> result;
    for (const nlohmann::json& entry : call("GET", path, {})) {
        Request request;
        request.method = entry.at("method").get<std::string>();
        request.path = entry.at("path").get<std::string>();
        for (const nlohmann::json& header : entry.at("headers"))
            request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
        // The raw bytes: "body" has invalid UTF-8 replaced.
        request.body = decodeBase64(entry.at("body_b64").get<std::string>());
        // These fields have defaults, so entries that lack them give false, 0 and 0.0. signMatched
        // stays empty unless the entry has sign_matched.
        request.idleDropped = entry.value("idle_dropped", false);
        request.connection = entry.value("connection", 0);
        request.received = entry.value("received", 0.0);
        if (entry.contains("sign_matched"))
            request.signMatched = entry.at("sign_matched").get<bool>();
        result.push_back(std::move(request));
    }
    return result;
}

// A name with a drive colon or a leading slash or backslash is used as it is. Any other name is
// resolved against the folder of the running executable.
std::string StandinServer::caFile() {
    std::string name = BuildConfig::kCaFile;
    bool absolute =
        name.find(':') != std::string::npos || name.rfind('\\', 0) == 0 || name.rfind('/', 0) == 0;
    if (absolute)
        return name;
    std::wstring module(MAX_PATH, L'\0');
    DWORD length;
    // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles
    // until the whole path fits.
    while ((length = GetModuleFileNameW(nullptr, &module[0], static_cast<DWORD>(module.size()))) ==
           module.size())
        module.resize(module.size() * 2);
    // Keeps everything up to and including the last backslash before the returned length, which is
    // the executable's folder.
    module.resize(module.rfind(L'\\', length) + 1);
    // libcurl hands CURLOPT_CAINFO to the C runtime, which reads names in the ANSI code page.
    int size = WideCharToMultiByte(CP_ACP, 0, module.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string folder(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, module.c_str(), -1, &folder[0], size, nullptr, nullptr);
    // size counted the terminating null, which is cut off before the name is appended.
    folder.resize(size - 1);
    return folder + name;
}

// Each call uses a fresh easy handle, so no option or connection carries over between control
// requests. A transport error, a status other than 200, or an answer that is not JSON throws
// runtime_error naming the method and path.
nlohmann::json StandinServer::call(const char* method, const std::string& path,
                                   const std::string& body) const {
    initCurlOnce();
    UniqueCurlEasy curl(curl_easy_init());
    if (!curl)
        throw std::runtime_error("curl_easy_init failed");
    std::string target = "http://" + control_ + path;
    std::string answer;
    // An empty "Expect:" stops libcurl from waiting for 100-continue on big files.
    std::unique_ptr<curl_slist, CurlListDeleter> headers(curl_slist_append(nullptr, "Expect:"));
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method);
    if (std::string(method) != "GET") {
        // The body is given with an explicit size, so file bytes that contain zeros are sent
        // whole.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // The control address is local, so proxies from the environment are bypassed. NOSIGNAL keeps
    // libcurl's timeout handling off signals, because several threads may call this.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    std::string what = std::string("stand-in control ") + method + " " + path;
    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK)
        throw std::runtime_error(what + " failed: " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The parse does not throw (its third argument is false), so an error answer that is not JSON
    // still yields a message; is_discarded marks a failed parse.
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (status != 200) {
        // The JSON "error" field is preferred; otherwise the raw answer text is used.
        std::string error = parsed.is_object() && parsed.contains("error") ? parsed["error"].dump() : answer;
        throw std::runtime_error(what + " answered " + std::to_string(status) + ": " + error);
    }
    if (parsed.is_discarded())
        throw std::runtime_error(what + " answered no JSON: " + answer);
    return parsed;
}

// _stricmp compares without regard to case. When a name repeats, the first match in send order
// wins.
std::string RequestHeader(const StandinServer::Request& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (_stricmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return "<none>";
}
