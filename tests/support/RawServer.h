#pragma once

// A loopback TCP server for tests that need replies no HTTP library would send: bad chunk
// sizes, a reply that is not HTTP, a status line and then silence, a body that never
// ends. Every connection reads one request (up to its blank line), then gets the bytes
// the test chose for its path. The server records each request as it arrived and counts
// the connections it accepted. POSIX sockets or Winsock; one thread per connection, all
// bounded.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace raw_socket {
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNone = INVALID_SOCKET;
constexpr int kStream = SOCK_STREAM;
constexpr int kNoSignal = 0;
constexpr int kShutWrite = SD_SEND;
using PollEntry = WSAPOLLFD;
inline int pollOne(PollEntry* entry, int ms)
{
    return ::WSAPoll(entry, 1, ms);
}
inline void closeSocket(Socket s)
{
    ::closesocket(s);
}
inline Socket acceptOne(Socket listener)
{
    return ::accept(listener, nullptr, nullptr);
}
// Winsock counts its users; each server is one for its whole life.
inline void startUp()
{
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
}
#else
using Socket = int;
constexpr Socket kNone = -1;
constexpr int kStream = SOCK_STREAM | SOCK_CLOEXEC;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
using PollEntry = pollfd;
inline int pollOne(PollEntry* entry, int ms)
{
    return ::poll(entry, 1, ms);
}
inline void closeSocket(Socket s)
{
    ::close(s);
}
inline Socket acceptOne(Socket listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
inline void startUp() {}
#endif
} // namespace raw_socket

class RawServer
{
public:
    struct Reply
    {
        enum class Then
        {
            Close, // hang up after the bytes
            Hold,  // keep the connection open and say nothing more
            Repeat // send `repeated` again and again, then hang up
        };
        Reply(std::string bytes_ = {}, Then then_ = Then::Close, std::string repeated_ = {},
              int repeatCount_ = 0)
            : bytes(std::move(bytes_)), then(then_), repeated(std::move(repeated_)),
              repeatCount(repeatCount_)
        {
        }
        Reply(const char* bytes_) : Reply(std::string(bytes_)) {}
        std::string bytes;
        Then then;
        std::string repeated;
        int repeatCount;
    };

    RawServer() = default;
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    ~RawServer() { stop(); }

    // What the path (the request target up to any "?") is answered with. Paths without
    // a reply get a 404.
    void set(const std::string& path, const Reply& reply)
    {
        const std::lock_guard lock(mutex_);
        replies_[path] = reply;
    }

    // Binds to address:port (a free port when 0) and serves; returns the port, or 0
    // when the address cannot be bound.
    int start(const char* address = "127.0.0.1", int port = 0)
    {
        raw_socket::startUp();
        listener_ = ::socket(AF_INET, raw_socket::kStream, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes),
                     sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &where.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(listener_, 64) != 0) {
            raw_socket::closeSocket(listener_);
            listener_ = raw_socket::kNone;
            return 0;
        }
        socklen_t length = sizeof where;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
        port_ = ntohs(where.sin_port);
        address_ = address;
        acceptor_ = std::thread([this] { acceptLoop(); });
        return port_;
    }

    void stop()
    {
        if (!acceptor_.joinable())
            return;
        stopping_ = true;
        acceptor_.join();
        raw_socket::closeSocket(listener_);
        std::vector<std::thread> workers;
        {
            const std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    int port() const { return port_; }
    std::string hostAndPort() const { return address_ + ":" + std::to_string(port_); }

    int accepted() const { return accepted_.load(); }
    std::vector<std::string> requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    void clearRecords()
    {
        const std::lock_guard lock(mutex_);
        requests_.clear();
        accepted_ = 0;
    }

private:
    static constexpr auto kPollStep = std::chrono::milliseconds(50);
    static constexpr int kMaxHoldSteps = 20 * 60 * 3; // three minutes at most

    // True when the socket has bytes (or an end) to read before the time is up.
    static bool readable(raw_socket::Socket socket, std::chrono::milliseconds wait)
    {
        raw_socket::PollEntry entry{socket, POLLIN, 0};
        return raw_socket::pollOne(&entry, static_cast<int>(wait.count())) > 0;
    }

    void acceptLoop()
    {
        while (!stopping_) {
            if (!readable(listener_, kPollStep))
                continue;
            const raw_socket::Socket connection = raw_socket::acceptOne(listener_);
            if (connection == raw_socket::kNone)
                continue;
            ++accepted_;
            const std::lock_guard lock(mutex_);
            workers_.emplace_back([this, connection] {
                serve(connection);
                raw_socket::closeSocket(connection);
            });
        }
    }

    static bool sendAll(raw_socket::Socket socket, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(socket, bytes.data() + sent,
                                  static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 30)),
                                  raw_socket::kNoSignal);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void serve(raw_socket::Socket connection)
    {
        std::string request;
        char buffer[4096];
        for (int step = 0; step < 200 && request.find("\r\n\r\n") == std::string::npos &&
                           request.size() < 65536 && !stopping_;
             ++step) {
            if (!readable(connection, kPollStep))
                continue;
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        Reply reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                    Reply::Then::Close,
                    {},
                    0};
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
            const size_t start = request.find(' ') + 1;
            const size_t end = request.find_first_of(" ?", start);
            const auto found = replies_.find(request.substr(start, end - start));
            if (found != replies_.end())
                reply = found->second;
        }
        if (!sendAll(connection, reply.bytes))
            return;
        switch (reply.then) {
        case Reply::Then::Close:
            ::shutdown(connection, raw_socket::kShutWrite);
            // Lets the client read everything before the connection goes.
            for (int step = 0; step < 40 && !stopping_; ++step) {
                if (readable(connection, kPollStep) &&
                    ::recv(connection, buffer, sizeof buffer, 0) <= 0)
                    break;
            }
            break;
        case Reply::Then::Hold:
            // Until the client gives up or the test ends.
            for (int step = 0; step < kMaxHoldSteps && !stopping_; ++step) {
                if (readable(connection, kPollStep) &&
                    ::recv(connection, buffer, sizeof buffer, 0) <= 0)
                    break;
            }
            break;
        case Reply::Then::Repeat:
            for (int i = 0; i < reply.repeatCount && !stopping_; ++i) {
                if (!sendAll(connection, reply.repeated))
                    break;
            }
            break;
        }
    }

    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    raw_socket::Socket listener_ = raw_socket::kNone;
    int port_ = 0;
    std::string address_;
};
