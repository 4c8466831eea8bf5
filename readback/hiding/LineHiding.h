#pragma once

// Lines a reader has asked not to see: the comings and goings (EventLines.h), lines
// holding a text or matching a regular expression, and the lines a nick speaks. One rule
// for the window, its find and its follow, the export and the search of every log.
//
// Lines are judged as the reader sees them, the same in every display mode: control
// codes passed over and the time stamp cut (lineCore). A texts' match is found by the
// matcher's rules (TextMatcher.h).
//
// The rules are kept in Readback's user settings: HideEvents (true or false), HideLines
// (an array of text, regex and matchCase) and HideNicks (a list).

#include "TextMatcher.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace quvix {

struct HideRules
{
    bool events = false;          // "Hide joins, parts, quits and nick changes"
    std::vector<TextQuery> texts; // "Hide lines matching..."
    QStringList nicks;            // "Hide this nick"

    bool empty() const { return !events && texts.empty() && nicks.isEmpty(); }
    friend bool operator==(const HideRules&, const HideRules&) = default;
};

// The rules from and into Readback's user settings.
HideRules loadHideRules();
void saveHideRules(const HideRules& rules);

// The command line's hiding options, for the export and the search: --hide-events, and
// --hide=TEXT (a text, letter case aside; repeatable). True when the argument is one.
bool parseHideOption(const std::string& argument, HideRules& rules);
// Their lines in a usage text.
extern const char HideOptionsUsage[];

class LineHiding
{
public:
    // Texts that are empty or not a regular expression hide nothing.
    explicit LineHiding(HideRules rules = {});

    const HideRules& rules() const { return rules_; }
    // Some rule may hide a line.
    bool active() const { return active_; }
    // Whether a log line is hidden, judged by its first display line (up to a line feed,
    // and of a very long line by its first render unit): as the log has it, or as a
    // display shows it (codes or not; hasStamp false when its time stamp is cut already).
    bool hides(QByteArrayView line, bool hasStamp = true) const;

private:
    HideRules rules_;
    std::vector<TextMatcher> matchers_;
    std::vector<QByteArray> nicks_; // in lower case
    bool active_ = false;
};

} // namespace quvix
