#pragma once

// Finding a text in what a display shows (TRichView): its lines, as shown, by the
// matcher's rules (TextMatcher.h). The lines are looked at in slices of a few
// milliseconds from the event loop, so the window answers while the count fills in; a
// line appended or changed is looked at when it comes. Only which lines match, and how
// often, is kept (MatchingLines.h: 8 bytes a matching line); the matches of a line are
// found again when it is painted or stepped to. One match is the current one: next() and
// previous() step through them and bring the current one into view.
//
// A search shows what it found either as marked text (the find bar's look) or as marked
// lines (Look::Lines: lines holding a highlighted word, with a bar and a tint); then
// nextLine() and previousLine() step from line to line. Whether a line is marked is a
// lookup in what was found; a line on screen the count has not reached yet is looked at
// once and remembered.

#include "MatchingLines.h"
#include "TextMarks.h"
#include "TextMatcher.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quvix {

class TRichView;

class TextSearch : public QObject, public TextMarks
{
    Q_OBJECT

public:
    enum class Look
    {
        Text,
        Lines
    };

    // The display is not owned and must outlive the search; the search draws its marks
    // in it while it has a query.
    explicit TextSearch(TRichView& view, QObject* parent = nullptr, Look look = Look::Text);
    ~TextSearch() override;
    TextSearch(const TextSearch&) = delete;
    TextSearch& operator=(const TextSearch&) = delete;

    // Starts over with another query; an empty text (or a regular expression that does
    // not compile) ends the search and its marks. With the Text look, the first match
    // from the top of the view on becomes the current one once found.
    void setQuery(const TextQuery& query);
    const TextMatcher& matcher() const { return matcher_; }
    bool active() const { return matcher_.isValid(); }
    // Lines are still to be looked at.
    bool counting() const;
    // Matches found so far.
    qint64 count() const { return found_.total(); }
    // The number of the current match, from 1; 0 when there is none.
    qint64 current() const;
    // The current match: its display line and bytes.
    std::optional<std::pair<qsizetype, ByteSpan>> currentMatch() const;

    // The next (previous) match becomes the current one, after the last, the first
    // (before the first, the last); with none current, the first from the top of the
    // view on (the last before it). It is brought into view.
    void next();
    void previous();
    // The first match at or after a place (a display line and a byte in it) becomes the
    // current one and is brought into view, as soon as that line has been looked at.
    void goTo(qsizetype line, qsizetype byte);
    // As next() and previous(), a line at a time: the first match of the next (previous)
    // line that holds any becomes the current one; past the last line, the first.
    void nextLine();
    void previousLine();

    // The number of the current match's line among the lines found, from 1; 0 when none.
    qsizetype currentLineNumber() const { return current_ ? qsizetype(current_->hit) + 1 : 0; }
    // The lines found so far, in order (each once), for an overview of the whole text or
    // a view of only those lines.
    qsizetype foundLines() const { return found_.size(); }
    qsizetype foundLine(qsizetype index) const { return found_.line(index); }
    const MatchingLines& found() const { return found_; }
    // Goes up whenever lines found before are dropped (another query, changed lines).
    quint64 generation() const { return generation_; }

    void marksOf(qsizetype line, const LineView& view, std::vector<TextMark>& out) override;
    LineMark lineMarkOf(qsizetype line, const LineView& view) override;

    // How long a slice of looking may take: SliceMs unless set; 0 looks through one chunk
    // of lines a slice (the tests' way to see the slices whatever the machine's speed).
    static constexpr int SliceMs = 8;
    void setSliceMs(int ms) { sliceMs_ = ms; }

signals:
    // The count or the current match changed.
    void changed();

private:
    struct Current
    {
        qsizetype hit; // a row of found_
        qint64 k;      // the match's number within its line, from 0
    };
    struct Wish
    {
        qsizetype line;
        qsizetype byte;
    };

    void linesReplaced(qsizetype from);
    void slice();
    void settleWish();
    std::vector<ByteSpan> spansOf(qsizetype line) const;
    void makeCurrent(qsizetype hit, qint64 k);

    QPointer<TRichView> view_; // not owned; may go first
    Look look_;
    TextMatcher matcher_;
    quint64 generation_ = 0;
    int sliceMs_ = SliceMs;
    // Lines on screen past those looked at: whether each holds a match.
    std::unordered_map<qsizetype, bool> ahead_;
    MatchingLines found_;
    std::optional<Current> current_;
    std::optional<Wish> wish_;
    QTimer slices_;
};

} // namespace quvix
