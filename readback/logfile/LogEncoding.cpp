/*
 * Keeps the user's encoding choice in the settings, reads it from the command line, and puts it
 * into effect as the legacy code page. Loading or parsing a choice changes nothing in how text is
 * read until useEncoding is called with it.
 */
#include "LogEncoding.h"

#include "AnsiCodePage.h"
#include "NativePath.h"
#include "TextDecoding.h"

#include "UserSettings.h"

#include <QSettings>

namespace quvix {

namespace {

const QString Key = QStringLiteral("Encoding");

QSettings ownSettings()
{
    return userSettings(QStringLiteral("Readback"));
}

} // namespace

EncodingChoice loadEncodingChoice()
{
    return parseEncodingName(ownSettings().value(Key).toString()).value_or(EncodingChoice{});
}

void saveEncodingChoice(EncodingChoice choice)
{
    QSettings settings = ownSettings();
    settings.setValue(Key, encodingName(choice));
    settings.sync();
}

const CodePage& useEncoding(EncodingChoice choice)
{
    // The system's code page is looked up only for an automatic choice.
    const CodePage& page = codePageFor(choice, choice.automatic() ? systemAnsiCodePage() : 0);
    setLegacyCodePage(page);
    return page;
}

bool parseEncodingOption(const std::string& argument, std::optional<EncodingChoice>& choice,
                         QByteArray& error)
{
    static const std::string Option = "--encoding=";
    if (argument.rfind(Option, 0) != 0)
        return false;
    const QString name = argumentText(argument.substr(Option.size()));
    // Overwrites an earlier choice, even with nothing when the name is unknown. The function still
    // returns true then, so callers must look at choice or error as well.
    choice = parseEncodingName(name);
    if (!choice) {
        error = "Readback: unknown encoding \"" + name.toUtf8() +
                "\"; one of: " + encodingNames().join(QStringLiteral(", ")).toUtf8() + "\n";
    }
    return true;
}

} // namespace quvix
