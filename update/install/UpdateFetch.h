#pragma once

// The one road from an update host to the rows of the list, shared by the window's
// PerformUpgrade and the command line.

#include "HostAddress.h"
#include "ListSignature.h"
#include "ListTrust.h"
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

// The keys a list from host must be signed by (configuredPublisherKeys): the main site
// is the host MainUpdateHost or QUVIX_UPDATE_HOST names. Throws Failure for a key
// setting that is no key.
ConfiguredKeys publisherKeysFor(const HostAddress& host);

// Asks host for document through the configured proxy (the client keeps it for the
// installs that follow), checks and cuts the reply, appends one row per entry to
// rows and sets every row's status from what lies under programFolder (with
// statusesInBackground, the digests of installed files are read off this thread:
// UpdateListModel::refreshStatusesInBackground). Network
// failures and a body over kMaxUpdateListSize throw Failure (the client is
// disconnected first); a reply without the marker or with fewer than two lines adds
// nothing and says so in the outcome.
//
// With publisher keys, the list's signature document is fetched from the same host
// (signatureDocument) before anything is looked at, and the list is checked
// (checkSignedList) against the highest serial accepted before for this host and
// document (ListSerialStore): a list that does not count throws its message, and
// nothing is added or written. A list that counts raises the kept serial. rows.trust()
// tells what was found.
ListOutcome requestUpdateList(HttpClient& http, UpdateListModel& rows, const HostAddress& host,
                              const QString& document, const QString& programFolder,
                              const PublisherKeys& keys, bool statusesInBackground = false);

// What a command without a window makes of requestUpdateList with the configured
// publisher keys: the outcome, or the failure's message (then the rows are untouched).
struct FetchedList
{
    ListOutcome outcome = ListOutcome::Rows;
    QString failure; // null unless it failed
};
FetchedList fetchUpdateList(HttpClient& http, UpdateListModel& rows, const HostAddress& host,
                            const QString& document, const QString& programFolder);

} // namespace quvix
