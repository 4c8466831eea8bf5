/*
 * Builds the font for a style record and keeps the styles in a list that only grows here, so an
 * index once given stays good.
 */
#include "StyleTable.h"

namespace quvix {

QFont TFontInfo::font() const
{
    QFont f(fontName);
    // A pixel height wins over points; with neither above 0 the font keeps its default size.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    else if (size > 0)
        f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    // Runs are measured a character at a time; drawing must agree with that.
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

TRVStyle::TRVStyle(QObject* parent) : QObject(parent) {}

int TRVStyle::AddTextStyle()
{
    styles_.emplace_back();
    return int(styles_.size()) - 1;
}

int TRVStyle::textStyleCount() const
{
    return int(styles_.size());
}

TFontInfo& TRVStyle::textStyle(int index)
{
    // An unknown index throws; the reference lasts until AddTextStyle() moves the list.
    return styles_.at(std::size_t(index));
}

const TFontInfo& TRVStyle::textStyle(int index) const
{
    return styles_.at(std::size_t(index));
}

QColor TRVStyle::color() const
{
    return color_;
}

void TRVStyle::setColor(const QColor& background)
{
    color_ = background;
}

} // namespace quvix
