#pragma once

// The user's choice of how text that is not UTF-8 is read: "auto" (the code page of the
// system that wrote it), "utf-8" (UTF-8 only), or a code page by name ("cp1251"). Kept
// in the settings as its name, and taken by the command line the same way.

#include "CodePage.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quvix {

struct EncodingChoice
{
    // 0: automatic; else a code page's number (CodePage::Utf8Number: UTF-8 only).
    int codePage = 0;
    bool automatic() const { return codePage == 0; }
    friend bool operator==(const EncodingChoice&, const EncodingChoice&) = default;
};

// Every name taken, in the order they are listed: "auto", "utf-8", then the code pages.
QStringList encodingNames();
// The choice a name stands for, letter case aside ("CP1251", "windows-1251", "utf8" and
// "1251" too); nullopt for no name of ours.
std::optional<EncodingChoice> parseEncodingName(const QString& name);
// The name the choice is kept and shown by.
QString encodingName(EncodingChoice choice);
// The code page the choice reads text in: automatic takes the system's code page
// (systemCodePage; 0 when the system does not say, then Windows-1252).
const CodePage& codePageFor(EncodingChoice choice, int systemCodePage);

} // namespace quvix
