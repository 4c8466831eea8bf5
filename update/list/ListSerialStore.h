#pragma once

// The highest serial of a signed update list accepted so far, per site and document,
// kept between runs in one small file under the user's cache folder, so that a list
// older than one already seen is refused (ListTrust.h).
//
// The file is written whole into a temporary file and renamed over the old one, under a
// lock file, so it is never half written and two Updates at once never lower a value.
// Each line carries a check of its own: a damaged line is dropped (that site's serial
// reads 0 again, so nothing valid is refused because of it) while every sound line
// keeps its serial (nothing older than those is trusted). An unreadable file reads as
// empty and is written afresh at the next accepted list. A stored serial is never
// lowered.

#include <QHash>
#include <QString>

namespace quvix {

class ListSerialStore
{
public:
    // file: where the serials are kept; empty for defaultFile().
    explicit ListSerialStore(QString file = {});

    // <the user's cache folder>/Quvix/Update/list-serials (~/.cache/... on Linux,
    // following XDG_CACHE_HOME).
    static QString defaultFile();
    const QString& file() const { return file_; }

    // The highest serial accepted for document on site ("https://name:port"); 0 when
    // none is known.
    quint64 highest(const QString& site, const QString& document) const;
    // Records serial for document on site unless a higher one is kept. A file that
    // cannot be written or locked is left as it was (the list was accepted all the
    // same); false then.
    bool record(const QString& site, const QString& document, quint64 serial);

private:
    QHash<QString, quint64> load() const;

    QString file_;
};

} // namespace quvix
