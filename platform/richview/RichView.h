#pragma once

// Styled-text display for Readback: the operations the viewer uses (clear, add on a
// new line, add to the current line, format, vertical position, scroll to, selection,
// the select event, the style table and its background colour). Built for huge logs:
// lines and runs are stored compactly and only what is visible is laid out and painted.
//
// The vertical position is in scroll units of 10 pixels.

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>

namespace quvix {

// One text style of the style table.
struct TFontInfo
{
    QString fontName;
    int size = 10;          // points
    int charSet = 1;        // kept for completeness; Qt chooses glyphs itself
    QColor color;           // foreground
    QColor backColor;       // text background
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// The style table of a display: text styles by index and the background colour.
class TRVStyle : public QObject
{
    Q_OBJECT

public:
    explicit TRVStyle(QObject* parent = nullptr);
    // Appends a style with default settings; returns its index (the new count minus one).
    int AddTextStyle();
    int textStyleCount() const;
    TFontInfo& textStyle(int index);
    const TFontInfo& textStyle(int index) const;
    QColor color() const;
    void setColor(const QColor& background);
};

class TRichView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TRichView(QWidget* parent = nullptr);

    void setStyle(TRVStyle* style); // not owned
    TRVStyle* style() const;

    void clear();
    void addNL(const QString& text, int styleIndex); // starts a new display line
    void add(const QString& text, int styleIndex);   // continues the last display line
    void format();

    int verticalPosition() const;    // in scroll units
    int maxVerticalPosition() const; // the greatest valid position (the bottom)
    void scrollTo(int position);     // limited to 0..maxVerticalPosition()

    bool selectionExists() const;
    void copySelection();
    void deselect();

signals:
    // Raised when the user releases the mouse after selecting, and by deselect().
    void selectEvent();
};

} // namespace quvix
