#pragma once

#include <winsock2.h>

#include <stdexcept>
#include <string>

// A port on 127.0.0.1 where nothing listens, for "unreachable host" cases.
// The socket stays bound without listening, so connections are refused and
// no other server of a parallel test can take the port meanwhile.
class ReservedPort {
public:
    ReservedPort() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (socket_ == INVALID_SOCKET || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port could be reserved");
        port_ = ntohs(address.sin_port);
    }
    ~ReservedPort() {
        closesocket(socket_);
        WSACleanup();
    }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};
