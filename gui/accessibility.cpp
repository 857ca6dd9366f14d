// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/accessibility.h"

#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/translation.h"
#include "gui/window_app.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QStringList>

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

// The window's status lines: a status bar that a reader announces when its text changes (the
// label tells it by its name), named by what it shows without the layout's blanks, or "Status"
// while it shows nothing.
class AccessibleStatus : public QAccessibleWidget {
  public:
    explicit AccessibleStatus(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString shown = SpokenText(static_cast<QLabel*>(widget())->text());
        return shown.isEmpty() ? Tr("Status") : shown;
    }
};

// An editable combo box named by its label whatever it holds: the toolkit's own interface names
// such a box by its value on this platform, so that the size box would be read as "8192". The
// rest is the toolkit's combo box as a reader meets it: its list and its field as children,
// its value, and the actions that drop the list down.
class AccessibleNamedCombo : public QAccessibleWidget {
  public:
    explicit AccessibleNamedCombo(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return Combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == Combo()->view()) return 0;
        if (Combo()->lineEdit() && child->object() == Combo()->lineEdit()) return 1;
        return -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    QString localizedActionDescription(const QString& action) const override {
        return action == showMenuAction() || action == pressAction() ? Tr("Opens the list")
                                                                     : QString();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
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
    if (className == QLatin1String("QComboBox") && widget->property("namedByLabel").toBool())
        return new AccessibleNamedCombo(static_cast<QComboBox*>(widget));
    if (className == QLatin1String("QLabel") && widget->property("statusLine").toBool())
        return new AccessibleStatus(static_cast<QLabel*>(widget));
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

QString SpokenText(const QString& shown) {
    QStringList lines;
    for (const QString& line : shown.split(QLatin1Char('\n'))) {
        const QString spoken = line.trimmed();
        if (!spoken.isEmpty()) lines << spoken;
    }
    return lines.join(QLatin1Char('\n'));
}

void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    const QString spoken = SpokenText(text);
    label->setAccessibleName(spoken == text ? QString() : spoken);
}

} // namespace ravelin
