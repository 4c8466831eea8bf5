#pragma once

// TKmGauge: the status line of both programs. A windowless-style control that shows a
// fill percentage as a bar, a vertical bar, a pie or a needle dial (or only a field),
// with a line of text laid over it by exclusive-or, so the text reads in the inverse
// colour of whatever lies beneath. The whole picture is built off screen and copied in
// one operation.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

enum class TKmGaugeKind : std::uint8_t { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
enum class TBorderStyle : std::uint8_t { bsNone, bsSingle };

// An off-screen layer that can take another's size.
class TBltBitmap : public QImage
{
public:
    using QImage::QImage;
    void MakeLike(const QImage& model);
};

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

    // Repaints at once, synchronously.
    void refresh();

    // The fill percentage, as shown.
    float percentage() const;
    // The picture a paint would put on screen.
    QImage render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float minValue_ = 0;
    float maxValue_ = 100;
    float progress_ = 0;
    TKmGaugeKind kind_ = TKmGaugeKind::gkHorizontalBar;
    bool showText_ = true;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    QString text_ = QStringLiteral("KmGauge");
};
