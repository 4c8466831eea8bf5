#pragma once

#include <QString>
#include <QtGlobal>

namespace quvix {

// An update host: a name (or an address), a port and whether it is asked over TLS.
// Parsed once where a host enters the program (the settings, the custom site dialog,
// the command line, a list row); the HTTP client takes it as it is.
struct HostAddress
{
    static constexpr quint16 kHttpPort = 80;
    static constexpr quint16 kHttpsPort = 443;

    QString name; // without brackets for an IPv6 address
    quint16 port = kHttpPort;
    bool secure = false; // https

    // "name", "name:port", "[v6]" or "[v6]:port", each optionally after "https://"
    // (port 443 by default, else 80); a bare IPv6 address has several colons and no
    // port. Throws Failure: "No host name given.", "Invalid host name TEXT." or
    // "Invalid port in host name TEXT.".
    static HostAddress parse(const QString& text);

    friend bool operator==(const HostAddress&, const HostAddress&) = default;
};

} // namespace quvix
