// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/dialog_builder.h"

#include "gui/translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ravelin {

namespace {

// The average width of the alphabet's letters, rounded: four horizontal dialog units.
int AverageCharWidth(const QFontMetrics& metrics) {
    static const QString Alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(Alphabet) / 26 + 1) / 2;
}

QWidget* MakeWidget(const ControlTemplate& control, QWidget* host, const DialogUnits& units) {
    using namespace control_style;
    const QString text = *control.text ? Tr(control.text) : QString();
    switch (control.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(text, host);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true); // static texts wrap at their right edge
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, host);
        edit->setFrame((control.styles & WS_BORDER) != 0);
        edit->setReadOnly((control.styles & ES_READONLY) != 0);
        // A read-only field without a border reads as text on the dialog, not as an input.
        if (edit->isReadOnly() && !edit->hasFrame()) {
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        edit->setCursorPosition(0);
        return edit;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        auto* button = new QPushButton(text, host);
        // Only a template's default button answers Enter; a focused button does not take
        // Enter over from it.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::DefaultPushButton);
        return button;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, host);
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(host);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert); // Enter must not add what was typed
        combo->setDuplicatesEnabled(true);
        // A template's combo height includes its drop-down list.
        const int listHeight = units.Y(control.height) - combo->sizeHint().height();
        combo->setMaxVisibleItems(std::max(1, listHeight / QFontMetrics(host->font()).height()));
        return combo;
    }
    case ControlKind::EtchedFrame:
    case ControlKind::EtchedLine: {
        auto* frame = new QFrame(host);
        const bool line = control.kind == ControlKind::EtchedLine || units.Y(control.height) < 4;
        frame->setFrameStyle(line ? (QFrame::HLine | QFrame::Sunken)
                                  : (QFrame::Box | QFrame::Sunken));
        frame->setFocusPolicy(Qt::NoFocus);
        // A frame drawn round controls is only decoration: the clicks inside it belong to the
        // controls it surrounds, as with a static frame on Windows.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->setProperty("decoration", true);
        return frame;
    }
    case ControlKind::Bitmap:
        return new QWidget(host);
    }
    throw std::logic_error("unknown control kind");
}

bool TakesFocus(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    cw_ = AverageCharWidth(metrics);
    ch_ = metrics.height();
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

QFont TemplateFont(const DialogTemplate&) {
    return QApplication::font();
}

QWidget* BuiltControls::operator[](int id) const {
    const auto found = byId.find(id);
    if (found == byId.end()) throw std::out_of_range("no control " + std::to_string(id));
    return found->second;
}

BuiltControls BuildControls(QWidget* host, const DialogTemplate& dialog, QPoint origin,
                            const CustomControl& custom) {
    BuiltControls built;
    std::vector<QWidget*> decorations;
    host->setFont(TemplateFont(dialog));
    built.units = DialogUnits(host->font());
    for (const ControlTemplate& control : dialog.controls) {
        QWidget* widget = custom ? custom(control, host) : nullptr;
        if (!widget) widget = MakeWidget(control, host, built.units);
        QRect place = built.units.Rect(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::ComboBox) place.setHeight(widget->sizeHint().height());
        // A one-line label never cuts its text: a desktop font may run wider than the one
        // the layout was drawn for.
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && control.kind == ControlKind::Label &&
            place.height() < 2 * QFontMetrics(host->font()).height()) {
            label->setWordWrap(false);
            place.setWidth(std::max(place.width(), label->sizeHint().width()));
        }
        // Nor does a check box cut its text, which a translation may make longer.
        if (control.kind == ControlKind::CheckBox)
            place.setWidth(std::max(place.width(), widget->sizeHint().width()));
        if (control.kind == ControlKind::EtchedLine ||
            (control.kind == ControlKind::EtchedFrame && place.height() < 4))
            place.setHeight(2);
        widget->setGeometry(place.translated(origin));
        widget->setProperty("controlId", control.id);
        if (control.id >= 0) {
            widget->setObjectName(QStringLiteral("control%1").arg(control.id));
            built.byId[control.id] = widget;
        }
        built.inOrder.push_back(widget);
        if (control.kind == ControlKind::EtchedFrame || control.kind == ControlKind::EtchedLine)
            decorations.push_back(widget);
    }
    // A template lists a frame after the controls it surrounds, which would stack it on top of
    // them; it goes beneath every control instead, so that it never hides part of one.
    for (QWidget* decoration : decorations)
        decoration->lower();

    QWidget* previous = nullptr;
    for (QWidget* widget : built.inOrder) {
        if (!TakesFocus(widget)) continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    // A label's mnemonic moves the focus to the control that follows it in tab order.
    for (std::size_t i = 0; i < built.inOrder.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(built.inOrder[i]);
        if (!label || !label->text().contains(QLatin1Char('&'))) continue;
        for (std::size_t j = i + 1; j < built.inOrder.size(); ++j) {
            if (TakesFocus(built.inOrder[j])) {
                label->setBuddy(built.inOrder[j]);
                break;
            }
        }
    }
    return built;
}

void ListControlsAsShown(QWidget* host) {
    std::vector<QWidget*> shown;
    for (QObject* child : host->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            shown.push_back(widget);
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    // Each one raised in turn ends the list; the controls do not overlap, so nothing hides.
    for (QWidget* widget : shown)
        widget->raise();
    for (QWidget* widget : shown)
        if (widget->property("decoration").toBool()) widget->lower();
}

} // namespace ravelin
