// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/styled_message_box.h"

#include "core/job/message_style.h"
#include "gui/translation.h"

#include <QAbstractButton>
#include <QPushButton>

namespace ravelin {

namespace {

// Builds a QMessageBox from a style word and turns the button that closed it back into an answer
// id. MakeMessageBox takes the icon, the buttons, the default and the give-up answer from the
// style. RunMessageBox waits for the user inside the call, while OpenMessageBox returns at once
// and answers from the finished signal; both read the result through AnswerOf. QtButton and
// AnswerIdOf are inverse tables, so an id added to one needs its case in the other.
QMessageBox::StandardButton QtButton(int id) {
    switch (id) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    case IDREPLACE:
        // Qt has no Replace button: Apply's role places it where a box's accepting button goes,
        // and it takes our label.
        return QMessageBox::Apply;
    case IDRESUME:
        // Nor a Resume button: Open's role is an accepting one too, and it takes our label.
        return QMessageBox::Open;
    default:
        return QMessageBox::NoButton;
    }
}

// 0 stands for a button outside the table; AnswerOf then falls back to the give-up answer.
int AnswerIdOf(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Apply:
        return IDREPLACE;
    case QMessageBox::Open:
        return IDRESUME;
    default:
        return 0;
    }
}

QMessageBox::Icon QtIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Stop:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const std::string& text,
                                            const std::string& caption, unsigned style) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(QString::fromStdString(caption));
    // Left to detect the format itself, Qt could take a text with tags in it for rich text, which
    // would swallow its tabs and line breaks.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    box->setIcon(QtIcon(IconOf(style)));
    for (int id : ButtonsOf(style)) {
        // addButton makes no button for NoButton, so ButtonsOf may only give ids that QtButton
        // knows.
        QAbstractButton* button = box->addButton(QtButton(id));
        button->setProperty("answerId", id);
        if (id == IDREPLACE) button->setText(Tr("&Replace"));
        if (id == IDRESUME) button->setText(Tr("Res&ume"));
    }
    // The default and escape buttons are looked up among those already in the box, so they are set
    // after the loop.
    box->setDefaultButton(QtButton(DefaultButton(style)));
    // Escape gives the answer that gives up, as closing the box does.
    box->setEscapeButton(QtButton(GiveUpButton(style)));
    box->setProperty("boxStyle", style);
    return box;
}

int AnswerOf(const QMessageBox& box, unsigned style) {
    if (QAbstractButton* clicked = box.clickedButton()) {
        const int id = AnswerIdOf(box.standardButton(clicked));
        if (id != 0) return id;
    }
    return GiveUpButton(style);
}

int RunMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                  unsigned style) {
    // The value exec() returns is not an answer id, so the answer is read from the box, which has
    // to outlive the call.
    const auto box = MakeMessageBox(owner, text, caption, style);
    box->exec();
    return AnswerOf(*box, style);
}

void OpenMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    unsigned style, std::function<void(int)> answered) {
    // The box must outlive this function, so ownership leaves the unique_ptr and passes to Qt with
    // WA_DeleteOnClose.
    QMessageBox* box = MakeMessageBox(owner, text, caption, style).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The style and the callback are captured by value, since this function has returned by the
    // time the box closes.
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, style, answered = std::move(answered)](int) { answered(AnswerOf(*box, style)); });
    box->open();
}

} // namespace ravelin
