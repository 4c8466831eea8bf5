#pragma once

// Where a request goes: the address of a document on the host, and the address each
// redirect leads to, or why it is not followed. Pure rules; internal to quvix_http.
//
// Redirects (301, 302, 303, 307, 308) are followed one hop at a time, up to 20 of them,
// to another host or port too, but only to http and https addresses; once a request is
// secure, no hop of it may be plain http.

#include "HostAddress.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quvix {

// The address of document on host: "/" added in front when missing, a query part
// kept, escapes the user typed left as they are and blanks and the like escaped; the
// port left out when it is the default. Throws Failure when no address comes of it.
QUrl documentUrl(const HostAddress& host, const QString& document);

// Whether url is asked over TLS.
bool isSecure(const QUrl& url);

// The host url names, with its scheme's port when it names none.
HostAddress hostOf(const QUrl& url);

// The redirect replies that are followed, as browsers follow them.
bool isRedirect(long status);

// Where a redirect leads: the next address, or why it is not followed.
struct Redirect
{
    QUrl next;       // when followed
    QString failure; // the user's message when not; empty when followed
};

// The redirect of the request for from, after followed redirects of the same request;
// location is the reply's Location as sent, empty when it had none.
Redirect followRedirect(const QUrl& from, const QByteArray& location, int followed);

} // namespace quvix
