#pragma once

// TKmGauge: the status line of both programs. A windowless-style control that shows a
// fill percentage as a bar, a vertical bar, a pie or a needle dial (or only a field),
// with a line of text laid over it by exclusive-or, so the text reads in the inverse
// colour of whatever lies beneath. The whole picture is built off screen and copied in
// one operation.
//
// Colours: the figure in foreColor on backColor; around a pie or dial, the widget's
// own background (its palette's Window colour, inherited from the parent). The text
// uses the widget's font and locale. A write of a look property (kind, text shown,
// border, colours, range) repaints at once. Progress is kept at once, but the control
// paints only when the line of text it shows changes, and at most about 60 times a
// second: paints draw on a small budget (PaintBurst paints, one more each
// FrameInterval), and a change that finds it spent is painted when it allows (at the
// next write or refresh after that, or from the event loop). A new Text may borrow
// PaintBurst paints ahead, so stage texts show at once even right after a stream of
// progress. A Text write never paints by itself; refresh() shows it.
//
// To assistive technology the gauge is a progress bar (KmGaugeAccessible.cpp): its Text
// is its name, the percentage its value, and both are told as they are painted, so
// no more often than the paint budget allows. The picture is drawn at the screen's
// pixel density: off-screen layers of device pixels, text drawn at that density.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace quvix {

enum class TKmGaugeKind : std::uint8_t
{
    gkText,
    gkHorizontalBar,
    gkVerticalBar,
    gkPie,
    gkNeedle
};
enum class TBorderStyle : std::uint8_t
{
    bsNone,
    bsSingle
};

// An off-screen layer that can take another's size.
class TBltBitmap : public QImage
{
public:
    using QImage::QImage;
    // Takes the model's size (and pixel format) and fills the whole layer with the
    // window-frame colour; callers blacken it right afterwards.
    void MakeLike(const QImage& model);
};

// The gauge's arithmetic, free of widgets.
namespace gauge {

// How full the gauge is, in percent, as single precision. A zero or undefined range
// gives 0. Not clamped: a progress left outside the range gives a value outside 0..100.
float fillPercentage(float minValue, float maxValue, float progress);

// The covered part of a length of n pixels at percentage p.
float share(float percentage, int length);

// The percentage as shown: grouped, exactly two decimals, at most five significant
// digits, with the locale's separators ("12.50", "1,234.50").
QString percentText(float percentage, const QLocale& locale);

// The whole line: "Text (P %)", or "P %" when the text is empty.
QString caption(const QString& text, float percentage, const QLocale& locale);

} // namespace gauge

class TKmGauge : public QWidget
{
    Q_OBJECT

public:
    explicit TKmGauge(QWidget* parent = nullptr);

    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }
    float progress() const { return progress_; }
    TKmGaugeKind kind() const { return kind_; }
    bool showText() const { return showText_; }
    TBorderStyle borderStyle() const { return borderStyle_; }
    QColor foreColor() const { return foreColor_; }
    QColor backColor() const { return backColor_; }
    const QString& text() const { return text_; }

    void setMinValue(float value);
    void setMaxValue(float value);
    void setProgress(float value);
    void setKind(TKmGaugeKind kind);
    void setShowText(bool show);
    void setBorderStyle(TBorderStyle style);
    void setForeColor(const QColor& color);
    void setBackColor(const QColor& color);
    void setText(const QString& text); // keeps at most 255 characters; no repaint

    // Paints at once, synchronously, when the line of text shown has changed and the
    // budget allows; otherwise as soon as it does.
    void refresh();

    // The paint budget: this many paints at once, one more every FrameInterval ms.
    static constexpr int PaintBurst = 4;
    static constexpr int FrameInterval = 16;

    // The fill percentage, as shown.
    float percentage() const;
    // The line of text laid over the figure, e.g. "KmGauge (0.00 %)".
    QString caption() const;
    // The picture a paint would put on screen, at a device pixel ratio (the widget's own
    // when none is given): dpr times as many pixels each way, the text drawn at that
    // density.
    QImage render(qreal dpr = 0) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Paints now when the shown line differs from the last painted one and the budget
    // allows, or schedules the paint for when it does.
    void paintWhenDue();
    // Paints at once (a look property changed).
    void paintNow();
    void paintDeferred();

    float minValue_ = 0;
    float maxValue_ = 100;
    float progress_ = 0;
    TKmGaugeKind kind_ = TKmGaugeKind::gkHorizontalBar;
    bool showText_ = true;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    QString text_ = QStringLiteral("KmGauge");

    QString paintedCaption_;      // the line of text of the last paint
    QString paintedText_;         // and its Text
    float paintedPercentage_ = 0; // and its percentage
    double paintBudget_ = PaintBurst;
    QElapsedTimer budgetClock_; // since the budget was last topped up
    bool paintScheduled_ = false;
};

} // namespace quvix
