#pragma once

// The one road from an update host to the rows of the list, shared by the window's
// PerformUpgrade and the command line.

#include "ListSignature.h"
#include "UpdateList.h"

#include <QString>
#include <QtGlobal>

#include <optional>

class UpdateListModel;
namespace quvix {
class HttpClient;
}

// The largest list body taken: a reply that grows past it fails with
// ListTooLargeText() and lists nothing.
constexpr qint64 kMaxUpdateListSize = 64 * 1024 * 1024;
// "The update list is larger than 64 MiB."
QString ListTooLargeText();

// Asks host for document, checks and cuts the reply, appends one row per entry to
// rows and sets every row's status from what lies under programFolder. Network
// failures and a body over kMaxUpdateListSize throw quvix::Failure (the client is
// disconnected first); a reply without the marker or with fewer than two lines adds
// nothing and says so in the outcome.
//
// With a publisher key, the list's signature is fetched from the same host
// (SignatureDocument) before anything is looked at: a signature that is missing (any
// reply other than 200), too large or not the key's signature of the list's exact
// bytes throws NotSignedText(), and nothing is added.
ListOutcome RequestUpdateList(quvix::HttpClient& http, UpdateListModel& rows, const QString& host,
                              const QString& document, const QString& programFolder,
                              const std::optional<PublisherKey>& key);
