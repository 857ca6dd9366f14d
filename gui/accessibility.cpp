// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/accessibility.h"

#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/window_app.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLatin1String>

namespace ravelin {

namespace {

// A progress bar with its value, named by its "Progress:" label like the toolkit's own.
class AccessibleGauge : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit AccessibleGauge(ProgressGauge* gauge)
        : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Gauge()->Text();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Gauge()->Value(); }
    void setCurrentValue(const QVariant&) override {} // the job moves it, never the reader
    QVariant maximumValue() const override { return Gauge()->Maximum(); }
    QVariant minimumValue() const override { return Gauge()->Minimum(); }
    QVariant minimumStepSize() const override { return 1; }

  private:
    ProgressGauge* Gauge() const { return static_cast<ProgressGauge*>(widget()); }
};

// None of these widgets has a meta-object of its own, so Qt asks for them by the class they
// derive from.
QAccessibleInterface* Accessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QWidget")) {
        if (auto* gauge = dynamic_cast<ProgressGauge*>(widget)) return new AccessibleGauge(gauge);
        if (dynamic_cast<FrameWindow*>(widget))
            return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (className == QLatin1String("QFrame")) {
        if (dynamic_cast<MainDialog*>(widget))
            return new QAccessibleWidget(widget, QAccessible::Pane);
        if (widget->property("decoration").toBool())
            return new QAccessibleWidget(widget, QAccessible::Separator);
    }
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Accessible);
        return true;
    }();
    (void)installed;
}

} // namespace ravelin
