// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/answer_dialog.h"

#include "core/job/message_style.h"
#include "gui/accessibility.h"
#include "gui/screen_placement.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <stdexcept>

namespace ravelin {

namespace {

// The style's icon as the desktop's message boxes draw it, or none.
QPixmap IconPicture(BoxIcon icon, const QWidget* host) {
    QStyle::StandardPixmap kind = QStyle::SP_MessageBoxInformation;
    switch (icon) {
    case BoxIcon::Stop:
        kind = QStyle::SP_MessageBoxCritical;
        break;
    case BoxIcon::Question:
        kind = QStyle::SP_MessageBoxQuestion;
        break;
    case BoxIcon::Information:
        break;
    case BoxIcon::None:
        // A null pixmap leaves the icon's label empty but in its place, so the text keeps its
        // position.
        return {};
    }
    const int size = host->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, host);
    return host->style()->standardIcon(kind, nullptr, host).pixmap(size, size);
}

} // namespace

int AnswerDialogResource(BoxStyle style) {
    // Resource numbers start at 1, which leaves 0 free to mean no template.
    return ButtonsPart(style) == BoxStyle::RepairOk ? RepairOkResource : 0;
}

AnswerDialog::AnswerDialog(QWidget* owner, const std::string& text, const std::string& caption,
                           BoxStyle style)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      style_(style), answer_(GiveUpButton(style)) {
    const int resource = AnswerDialogResource(style);
    // Thrown before any control is built; DialogResource would throw std::out_of_range for 0
    // instead.
    if (resource == 0) throw std::invalid_argument("no dialog of our own for this style");
    const DialogTemplate& dialog = DialogResource(resource);
    setWindowTitle(QString::fromStdString(caption));
    const BoxIcon icon = IconOf(style);
    // Null hands a control back to the builder, which would make only an empty widget for the
    // icon's Bitmap entry.
    controls_ = BuildControls(this, dialog, QPoint(0, 0),
                              [icon](const ControlTemplate& control, QWidget* host) -> QWidget* {
                                  if (control.id != IdAnswerIcon) return nullptr;
                                  auto* picture = new QLabel(host);
                                  picture->setPixmap(IconPicture(icon, host));
                                  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                                  return picture;
                              });
    SetLabelText(TextLabel(), QString::fromStdString(text));
    // The builder turned wrapping on for this tall label. Off, its size hint is as wide as the
    // longest line of the message, which FitText relies on.
    TextLabel()->setWordWrap(false);
    for (const Answer id : ButtonsOf(style)) {
        // Throws std::out_of_range if the style lists a button the template lacks.
        auto* button = controls_.As<QPushButton>(id);
        button->setProperty("answerId", id);
        button->setDefault(id == DefaultButton(style));
        connect(button, &QPushButton::clicked, this, [this, id] {
            // Set before done(), which emits finished(), so that a slot reading Chosen() sees this
            // answer.
            answer_ = id;
            done(id);
        });
    }
    // Needs the final text and wrapping, and must precede the placement, which depends on the
    // window's size.
    FitText(dialog);
    setProperty("boxStyle", style);
    ListControlsAsShown(this);
    PlaceOnPointerScreen(this);
}

QLabel* AnswerDialog::TextLabel() const {
    return controls_.As<QLabel>(IdAnswerText);
}

void AnswerDialog::FitText(const DialogTemplate& dialog) {
    QLabel* label = TextLabel();
    const QRect place = label->geometry();
    const QSize needed = label->sizeHint();
    // With 8 by 16 pixel characters the label is 360 by 40. A text needing 460 by 100 gives wider
    // 100 and taller 60: the buttons move 50 right and 60 down, and the dialog grows from 460 by
    // 124 to 560 by 184.
    const int wider = std::max(0, needed.width() - place.width());
    const int taller = std::max(0, needed.height() - place.height());
    label->resize(place.width() + wider, place.height() + taller);
    for (QWidget* control : controls_.inOrder)
        if (control != label && control->y() >= place.bottom())
            control->move(control->x() + wider / 2, control->y() + taller);
    const QSize size = controls_.units.Size(dialog.width, dialog.height);
    setFixedSize(size.width() + wider, size.height() + taller);
}

void AnswerDialog::reject() {
    // QDialog sends both Escape and the close button here; its own reject() would finish with 0,
    // not an answer's id.
    answer_ = GiveUpButton(style_);
    done(answer_);
}

} // namespace ravelin
