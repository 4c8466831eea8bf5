// A loopback update host for the install benchmark: serves one file from disk, read in
// large pieces as it is sent, and an update list offering it.
//
//   serve_file FILE [PRODUCT]
//
// Prints the port it listens on (127.0.0.1), then serves until it is terminated.

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: serve_file FILE [PRODUCT]\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const std::string product = argc > 2 ? argv[2] : "Big";
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        std::fprintf(stderr, "serve_file: %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    const std::string name = file.filename().string();

    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string list = "UPDATE\r\n" + product + "|" + name + "||127.0.0.1:"
                             + std::to_string(port) + "|/" + name + "|"
                             + std::to_string(size) + "|benchmark file\r\n";
    server.Get("/qvupdate.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(list, "text/plain");
    });
    server.Get("/" + name, [&](const httplib::Request&, httplib::Response& res) {
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        auto buffer = std::make_shared<std::vector<char>>(1 << 20);
        res.set_content_provider(
            size, "application/octet-stream",
            [in, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
                in->seekg(static_cast<std::streamoff>(offset));
                const size_t n = std::min(length, buffer->size());
                in->read(buffer->data(), static_cast<std::streamsize>(n));
                if (static_cast<size_t>(in->gcount()) != n)
                    return false;
                return sink.write(buffer->data(), n);
            });
    });
    std::printf("%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
