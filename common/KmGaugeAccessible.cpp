// TKmGauge to assistive technology: a progress bar whose name is the gauge's Text
// ("Done", "Looking for logs") and whose value is the percentage it shows.

#include "KmGauge.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace quvix {

namespace {

class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit GaugeAccessible(TKmGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A name set on purpose wins; else what the gauge says.
            return gauge()->accessibleName().isEmpty() ? gauge()->text()
                                                       : gauge()->accessibleName();
        case QAccessible::Value:
            return gauge::percentText(gauge()->percentage(), gauge()->locale()) +
                   QStringLiteral(" %");
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The value is the percentage shown; assistive technology cannot set it.
    QVariant currentValue() const override { return double(gauge()->percentage()); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.01; }

private:
    TKmGauge* gauge() const { return static_cast<TKmGauge*>(widget()); }
};

QAccessibleInterface* gaugeInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String(TKmGauge::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new GaugeAccessible(static_cast<TKmGauge*>(object));
    return nullptr;
}

} // namespace

void installGaugeAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(gaugeInterface); });
}

} // namespace quvix
