#pragma once

// A real HTTP server on a loopback port for tests: the test registers its handlers,
// start() binds to a free port on 127.0.0.1 and serves on a thread of its own until
// the object goes away. Given an httplib::SSLServer, it serves https.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

class LoopbackServer
{
public:
    LoopbackServer() = default;
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server& server() { return *server_; }

    // The faults every transfer test meets: "/404" and "/500" error replies with an
    // error page, "/loop" redirecting to itself, and "/halfway" announcing 100000 bytes
    // and hanging up after the first 50000.
    void addFaultRoutes()
    {
        for (const int status : {404, 500}) {
            server_->Get("/" + std::to_string(status),
                         [status](const httplib::Request&, httplib::Response& res) {
                             res.status = status;
                             res.set_content("error page body", "text/html");
                         });
        }
        server_->Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop", 302);
        });
        server_->Get("/halfway", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             return false; // hang up half way
                                         const std::string half(50000, 'h');
                                         sink.write(half.data(), half.size());
                                         return true;
                                     });
        });
    }

    // Binds and starts serving; returns the port.
    int start()
    {
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::yield();
        return port_;
    }

    void stop()
    {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    // "127.0.0.1:PORT", the form the programs take a host with an explicit port in.
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<httplib::Server> server_ = std::make_unique<httplib::Server>();
    std::thread thread_;
    int port_ = 0;
};
