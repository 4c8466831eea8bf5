// A loopback update host for the install and list benchmarks, faster than what it
// serves: the file goes from the page cache to the socket with sendfile, never through
// this process. It serves one file and an update list offering it.
//
//   serve_file FILE [PRODUCT]
//
// GET /qvupdate.txt gives the list, GET /<file's name> the file; anything else is a
// 404. One request per connection. Prints the port it listens on (127.0.0.1), then
// serves until it is terminated.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool sendAll(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The request's target: what lies between "GET " and the next blank.
std::string readTarget(int socket)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        head.append(buffer, static_cast<size_t>(n));
    }
    if (head.compare(0, 4, "GET ") != 0)
        return {};
    return head.substr(4, head.find(' ', 4) - 4);
}

void serve(int socket, const std::string& fileTarget, const char* file, off_t size,
           const std::string& list)
{
    const std::string target = readTarget(socket);
    if (target == "/qvupdate.txt") {
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(list.size()) + "\r\nConnection: close\r\n\r\n" + list);
    } else if (target == fileTarget) {
        const int in = ::open(file, O_RDONLY | O_CLOEXEC);
        if (in >= 0 &&
            sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                            "Content-Length: " +
                                std::to_string(size) + "\r\nConnection: close\r\n\r\n")) {
            off_t offset = 0;
            while (offset < size) {
                const ssize_t n =
                    ::sendfile(socket, in, &offset, static_cast<size_t>(size - offset));
                if (n <= 0 && errno != EINTR)
                    break;
            }
        }
        if (in >= 0)
            ::close(in);
    } else {
        sendAll(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    ::shutdown(socket, SHUT_WR);
    char rest[256];
    while (::recv(socket, rest, sizeof rest, 0) > 0) {
    }
    ::close(socket);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: serve_file FILE [PRODUCT]\n");
        return 2;
    }
    const char* file = argv[1];
    const std::string product = argc > 2 ? argv[2] : "Big";
    struct stat info
    {
    };
    if (::stat(file, &info) != 0) {
        std::fprintf(stderr, "serve_file: %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    std::string name = file;
    name = name.substr(name.find_last_of('/') + 1);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "serve_file: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    const int port = ntohs(address.sin_port);
    const std::string list = "UPDATE\r\n" + product + "|" + name +
                             "||127.0.0.1:" + std::to_string(port) + "|/" + name + "|" +
                             std::to_string(info.st_size) + "|benchmark file\r\n";

    std::printf("%d\n", port);
    std::fflush(stdout);
    for (;;) {
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        std::thread([=] { serve(socket, "/" + name, file, info.st_size, list); }).detach();
    }
}
