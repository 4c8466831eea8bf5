#pragma once

// Styled-text display for Readback: the operations the viewer uses (clear, add on a
// new line, add to the current line, format, vertical position, scroll to, selection,
// the select event, the style table and its background colour). Built for huge logs:
// lines and runs are stored compactly and only what is visible is laid out and painted.
//
// The vertical position is in scroll units of 10 pixels.
//
// Design: all text lives in one byte buffer; a run is {offset, style} (its end is the
// next run's offset), a display line is the index of its first run. format() measures
// every line once with per-font width tables to learn how many rows it wraps into; the
// break positions themselves are found again, and cached, only for the lines on screen.
// Every row has the height of the tallest font in use, so a row number maps to a pixel
// position directly. A paragraph (what one add-on-a-new-line began, with the lines its
// line feeds started) is shown as UTF-8 when its bytes are valid UTF-8, otherwise as
// Windows-1252; that is decided when the paragraph is first painted.

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace quvix {

// One text style of the style table.
struct TFontInfo
{
    QString fontName = QStringLiteral("Arial");
    int size = 10;          // points
    int pixelSize = 0;      // when above 0, the font's height in pixels instead of size
    int charSet = 1;        // kept for completeness; Qt chooses glyphs itself
    QColor color = Qt::black; // foreground
    QColor backColor;       // text background; invalid means none
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    // The font this style draws with.
    QFont font() const;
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

private:
    std::vector<TFontInfo> styles_;
    QColor color_ = Qt::white;
};

class TRichView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TRichView(QWidget* parent = nullptr);
    ~TRichView() override;
    TRichView(const TRichView&) = delete;
    TRichView& operator=(const TRichView&) = delete;

    void setStyle(TRVStyle* style); // not owned
    TRVStyle* style() const;

    // Content. The QString forms store the text as UTF-8; the byte forms store the bytes
    // as they are. A line feed inside a text starts a further display line.
    void clear();
    void addNL(const QString& text, int styleIndex); // starts a new display line
    void add(const QString& text, int styleIndex);   // continues the last display line
    void addNLBytes(QByteArrayView text, int styleIndex);
    void addBytes(QByteArrayView text, int styleIndex);
    // A hint: about this many more bytes of text will be added.
    void reserveText(qsizetype bytes);
    // Lays out everything added so far for the current width and styles.
    void format();

    int verticalPosition() const;    // in scroll units
    int maxVerticalPosition() const; // the greatest valid position (the bottom)
    void scrollTo(int position);     // limited to 0..maxVerticalPosition()

    bool selectionExists() const;
    void copySelection();
    void deselect();
    // The selection as copySelection() puts it on the clipboard.
    QString selectedText() const;
    // Selects from the start of display line firstLine, byte firstByte, to display line
    // lastLine, byte lastByte (end exclusive), as a mouse drag would; no event.
    void selectRange(qsizetype firstLine, qsizetype firstByte, qsizetype lastLine,
                     qsizetype lastByte);

    // What the display holds.
    qsizetype lineCount() const;            // display lines added
    qsizetype formattedRowCount() const;    // rows after wrapping, as of the last format()
    qsizetype rowsOfLine(qsizetype line) const; // as of the last format()
    // Where each row of a display line starts, in bytes from the line's start.
    QList<qsizetype> rowStartsOfLine(qsizetype line) const;
    QString lineText(qsizetype line) const; // decoded, without styles
    int rowHeight() const;                  // pixels, as of the last format()
    qsizetype memoryUsed() const;           // bytes held for the content

    static constexpr int Margin = 5;     // left, right, top and bottom, pixels
    static constexpr int ScrollUnit = 10; // pixels per unit of the vertical position

signals:
    // Raised when the user releases the mouse after selecting, and by deselect().
    void selectEvent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    TRVStyle* rvStyle_ = nullptr;
};

} // namespace quvix
