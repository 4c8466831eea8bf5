#pragma once

// A loopback TCP server for tests that need replies no HTTP library would send: bad chunk
// sizes, a reply that is not HTTP, a status line and then silence, a body that never
// ends. Every connection reads one request (up to its blank line), then gets the bytes
// the test chose for its path. The server records each request as it arrived and counts
// the connections it accepted. POSIX sockets; one thread per connection, all bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &where.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(listener_, 64) != 0) {
            ::close(listener_);
            listener_ = -1;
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
        ::close(listener_);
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
    static bool readable(int socket, std::chrono::milliseconds wait)
    {
        pollfd entry{socket, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
    }

    void acceptLoop()
    {
        while (!stopping_) {
            if (!readable(listener_, kPollStep))
                continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++accepted_;
            const std::lock_guard lock(mutex_);
            workers_.emplace_back([this, connection] {
                serve(connection);
                ::close(connection);
            });
        }
    }

    static bool sendAll(int socket, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void serve(int connection)
    {
        std::string request;
        char buffer[4096];
        for (int step = 0; step < 200 && request.find("\r\n\r\n") == std::string::npos &&
                           request.size() < 65536 && !stopping_;
             ++step) {
            if (!readable(connection, kPollStep))
                continue;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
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
            ::shutdown(connection, SHUT_WR);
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
    int listener_ = -1;
    int port_ = 0;
    std::string address_;
};
