#pragma once

// The one road from an update host to the rows of the list, shared by the window's
// PerformUpgrade and the command line.

#include "HostAddress.h"
#include "ListSignature.h"
#include "Proxy.h"
#include "UpdateList.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quvix {

class UpdateListModel;
class HttpClient;

// The largest list body taken: a reply that grows past it fails with
// listTooLargeText() and lists nothing.
constexpr qint64 kMaxUpdateListSize = 64 * 1024 * 1024;
// "The update list is larger than 64 MiB."
QString listTooLargeText();

// The proxy the user chose (proxySettingValue in UpdateSettings.h); "system" when none
// is set. Throws Failure for a setting that is not one, without quoting it.
ProxySetting configuredProxy();

// Asks host for document through the configured proxy (the client keeps it for the
// installs that follow), checks and cuts the reply, appends one row per entry to
// rows and sets every row's status from what lies under programFolder (with
// statusesInBackground, the digests of installed files are read off this thread:
// UpdateListModel::refreshStatusesInBackground). Network
// failures and a body over kMaxUpdateListSize throw Failure (the client is
// disconnected first); a reply without the marker or with fewer than two lines adds
// nothing and says so in the outcome.
//
// With a publisher key, the list's signature is fetched from the same host
// (signatureDocument) before anything is looked at: a signature that is missing (any
// reply other than 200), too large or not the key's signature of the list's exact
// bytes throws notSignedText(), and nothing is added.
// What a command without a window makes of requestUpdateList with the configured
// publisher key: the outcome, or the failure's message (then the rows are untouched).
struct FetchedList
{
    ListOutcome outcome = ListOutcome::Rows;
    QString failure; // null unless it failed
};
FetchedList fetchUpdateList(HttpClient& http, UpdateListModel& rows, const HostAddress& host,
                            const QString& document, const QString& programFolder);

ListOutcome requestUpdateList(HttpClient& http, UpdateListModel& rows, const HostAddress& host,
                              const QString& document, const QString& programFolder,
                              const std::optional<PublisherKey>& key,
                              bool statusesInBackground = false);

} // namespace quvix
