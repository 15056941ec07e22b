#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A private instance of the stand-in publisher (tools/standin) for one test.
// The harness runs the supervisor and names its control address in
// VELTHARION_STANDIN_CONTROL; the constructor asks it for an instance with its
// own ports and state, the destructor stops it. Control calls that fail throw
// std::runtime_error, which GoogleTest reports as the test's failure.
class StandinServer {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        std::string method;
        std::string path; // with the query
        Headers headers;  // in the order sent
        std::string body; // raw bytes
        // The answer was cut because the client read nothing for the
        // action's "idle_timeout" seconds.
        bool idleDropped = false;
        // Which connection to its role carried it, numbered in accept order:
        // requests with the same number shared one connection.
        int connection = 0;
        // When it arrived, in seconds on the stand-in's monotonic clock:
        // only differences mean anything.
        double received = 0;
        // For the signed web API requests: whether the sign the stand-in
        // recomputed matched the one sent; empty for other requests.
        std::optional<bool> signMatched;
    };

    // Which certificate a TLS instance serves: one from the CA the build
    // trusts, one from a CA that nothing trusts, or one from the trusted CA
    // for a host name other than 127.0.0.1.
    enum class Certificate { Trusted, UnknownCa, OtherHost };

    explicit StandinServer(bool tls = true, Certificate certificate = Certificate::Trusted);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // role is "api", "cdn", "collector" or "collector_backup" (the secondary
    // collector endpoint).
    int port(const std::string& role) const;
    std::string host(const std::string& role) const; // "127.0.0.1:PORT"
    std::string url(const std::string& role, const std::string& path) const;

    // The cdn role then serves bytes at path (URL-safe, "/pkg/a.7z").
    void putFile(const std::string& path, const std::string& bytes);
    // Canned answer of role for method and path; replaces an earlier one.
    void setResponse(const std::string& role, const std::string& method, const std::string& path, int status,
                     const std::string& body, const Headers& headers = {});
    // Each request to role and path takes the next action of script, e.g.
    // [{"status": 503}, {"drop_after": 10}, {"hang": true}, {"idle_timeout": 2}].
    void setFaults(const std::string& role, const std::string& path, const nlohmann::json& script);
    // While refusing, role's port stays bound but connections to it are
    // refused; false serves on the same port again.
    void setRefusing(const std::string& role, bool refuse);
    // What the web API offers of the demo game from now on, e.g.
    // {"game_version": "1.0.0"}, {"patches": ["plain", "sdk_diff"]} or
    // {"launcher": "newer"}; returns the whole resulting setting.
    nlohmann::json setDemo(const nlohmann::json& settings);
    // Requests received so far in arrival order; all roles when role is empty.
    std::vector<Request> requests(const std::string& role = {}) const;

    // The stand-in's CA file as the build placed it beside the test executables.
    static std::string caFile();

private:
    nlohmann::json call(const char* method, const std::string& path, const std::string& body) const;

    std::string control_; // "127.0.0.1:PORT"
    std::string id_;
    std::string scheme_;
    nlohmann::json ports_;
};

// The value of the request's header name in any case; "<none>" when it has
// none, so that an empty value still shows.
std::string RequestHeader(const StandinServer::Request& request, const std::string& name);
