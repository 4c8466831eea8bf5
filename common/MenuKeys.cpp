#include "MenuKeys.h"

#include <QMenuBar>
#include <QProxyStyle>

namespace quvix {

namespace {

// The application's style, but for Alt on its own.
class AltMenuStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void useAltForMenus(QMenuBar& bar)
{
    auto* style = new AltMenuStyle;
    style->setParent(&bar);
    bar.setStyle(style);
}

} // namespace quvix
