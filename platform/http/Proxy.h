#pragma once

// Which proxy a request goes through: none, one the user named, or the system's.
//
// The system's proxy is read as curl reads it on Linux and the like: for an http
// address http_proxy (lower case only: a CGI program's HTTP_PROXY comes from a request
// header), for https https_proxy or HTTPS_PROXY, else all_proxy or ALL_PROXY; no_proxy
// or NO_PROXY names the hosts asked directly. On Windows it is WinHTTP's view of the
// user's Internet settings (the proxy list and its bypass list; a configuration script
// is not run). Only http:// proxies are used: an https request goes through a CONNECT
// tunnel and its certificate is checked end to end.
//
// A proxy's user and password are kept for the request only: no text of this file,
// nor any message built from it, shows them.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quvix {

struct ProxyServer
{
    QString host; // a name or an address, without brackets
    quint16 port = 1080;
    QString user;     // decoded; empty for none
    QString password; // decoded

    // "host:port" ("[v6]:port"): what messages name, never the credentials.
    QString shown() const;
};

class ProxySetting
{
public:
    enum class Kind
    {
        None,
        System,
        Server
    };

    // Direct requests.
    ProxySetting() = default;
    static ProxySetting none() { return ProxySetting(); }
    static ProxySetting system();
    static ProxySetting server(ProxyServer server);

    // "system", "none" or "http://[user:password@]host[:port]" (the scheme may be left
    // out; port 1080 when none is given). Throws Failure saying that source (a name
    // for the user: "--proxy", "Proxy in <file>") holds no proxy address; the message
    // never quotes the text, which may hold a password.
    static ProxySetting parse(const QString& text, const QString& source);

    Kind kind() const { return kind_; }

    // The proxy a request to scheme://host goes through, or none when it goes direct.
    // The system's setting is read at each call; a proxy address there that cannot be
    // used throws Failure naming the variable.
    std::optional<ProxyServer> proxyFor(const QString& scheme, const QString& host) const;

private:
    Kind kind_ = Kind::None;
    ProxyServer server_;
};

// The pieces of the system's rules, kept apart so every system's rules are tested here.

// A proxy address as the environment or a setting gives it; none when it is not one.
std::optional<ProxyServer> ParseProxyAddress(const QString& text);
// curl's no_proxy rule: entries separated by commas or blanks; "*" alone matches every
// host; a name matches itself and the names under it (a leading dot is ignored); an
// address matches itself or, written address/bits, its network.
bool NoProxyMatches(const QString& list, const QString& host);
// WinHTTP's proxy list: "host:port" for every scheme, or "http=host:port;https=..."
// per scheme (';' or blanks between them). The entry for scheme; empty for none.
QString WinHttpProxyFor(const QString& list, const QString& scheme);
// WinHTTP's bypass list: entries separated by ';' or blanks, '*' matching any run of
// characters, "<local>" matching names without a dot.
bool WinHttpBypasses(const QString& list, const QString& host);

} // namespace quvix
