#pragma once

// Loopback helpers for the server tests: a forwarding proxy that records what passes through it,
// and a raw HTTP exchange over a fresh connection (to replay or alter recorded bytes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace velka::test {

inline int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes on a new connection and reads one response (headers and a Content-Length body, or
// until the peer closes or timeoutMs passes without data). Returns what arrived.
inline std::string rawExchange(int port, const std::string& bytes, int timeoutMs = 3000)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, size_t(n));
        const size_t headerEnd = in.find("\r\n\r\n");
        if (headerEnd == std::string::npos)
            continue;
        const size_t cl = in.find("Content-Length: ");
        if (cl != std::string::npos && cl < headerEnd) {
            const size_t length = std::stoul(in.substr(cl + 16));
            if (in.size() >= headerEnd + 4 + length)
                break;
        }
    }
    ::close(fd);
    return in;
}

// HTTP status of a raw response, 0 when there is none.
inline int rawStatus(const std::string& response)
{
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

// Forwards loopback connections to the server port, one at a time, recording both directions.
class RecordingProxy {
public:
    explicit RecordingProxy(int targetPort) : m_target(targetPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { loop(); });
    }
    ~RecordingProxy()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    std::string fromClient()
    {
        std::lock_guard l(m_mutex);
        return m_up;
    }
    std::string fromServer()
    {
        std::lock_guard l(m_mutex);
        return m_down;
    }

private:
    void loop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            const int server = connectLoopback(m_target);
            pump(client, server);
            ::close(client);
            if (server >= 0)
                ::close(server);
        }
    }
    void pump(int client, int server)
    {
        char buf[65536];
        while (!m_stop && server >= 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                {
                    std::lock_guard l(m_mutex);
                    (i == 0 ? m_up : m_down).append(buf, size_t(n));
                }
                ::send(i == 0 ? server : client, buf, size_t(n), MSG_NOSIGNAL);
            }
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_up, m_down;
    std::thread m_thread;
};

} // namespace velka::test
