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

class LineHiding
{
public:
    // Texts that are empty or not a regular expression hide nothing.
    explicit LineHiding(HideRules rules = {});

    const HideRules& rules() const { return rules_; }
    // Some rule may hide a line.
    bool active() const { return active_; }
    // Whether a line is hidden: a log line, or a display line as shown (codes or not,
    // stamp or not).
    bool hides(QByteArrayView line) const;

private:
    HideRules rules_;
    std::vector<TextMatcher> matchers_;
    std::vector<QByteArray> nicks_; // in lower case
    bool active_ = false;
};

} // namespace quvix
