/*
 * Fetches and parses the list and, only when that yields rows, adds them to the model and then
 * sets the statuses.
 */
#include "UpdateFetch.h"

#include "HttpClient.h"
#include "UpdateListModel.h"

ListOutcome RequestUpdateList(quvix::HttpClient& http, UpdateListModel& rows, const QString& host,
                              const QString& document, const QString& programFolder)
{
    http.setHost(host);
    QByteArray body;
    try {
        http.connectToHost();
        body = http.get(document);
    } catch (...) {
        if (http.isConnected())
            http.disconnectFromHost();
        throw;
    }
    http.disconnectFromHost();

    ParsedUpdateList parsed = ParseUpdateList(body);
    // The rows own their decoded text, so the reply can be freed before the model grows.
    body.clear();
    if (parsed.outcome != ListOutcome::Rows)
        return parsed.outcome;
    rows.appendRows(std::move(parsed.rows));
    rows.refreshStatuses(programFolder);
    return ListOutcome::Rows;
}
