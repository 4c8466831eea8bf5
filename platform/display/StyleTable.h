#pragma once

// The display's style table: the text styles by index and the background colour. No
// widgets: the layout and the painting read it as well as the display.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <vector>

namespace quvix {

// One text style of the style table.
struct TFontInfo
{
    QString fontName = QStringLiteral("Arial");
    int size = 10;            // points
    int pixelSize = 0;        // when above 0, the font's height in pixels instead of size
    int charSet = 1;          // kept for completeness; Qt chooses glyphs itself
    QColor color = Qt::black; // foreground
    QColor backColor;         // text background; invalid means none
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    // The font this style draws with.
    QFont font() const;
};

// How marked and selected text look on a style table's background (TextPainting.h).
// The defaults suit a light background; an invalid selection colour means the system's
// highlight colours.
struct MarkLook
{
    QColor mark{255, 238, 110};        // what a search found
    QColor currentMark{255, 150, 40};  // the current one
    QColor markText = Qt::black;       // letters on both
    QColor lineTint{255, 110, 40, 46}; // over a marked line, under its text
    QColor selection;
    QColor selectionText;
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
    const MarkLook& marks() const { return marks_; }
    void setMarks(const MarkLook& marks) { marks_ = marks; }

private:
    std::vector<TFontInfo> styles_;
    QColor color_ = Qt::white;
    MarkLook marks_;
};

} // namespace quvix
