// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/styled_message_box.h"

#include "core/job/message_style.h"
#include "gui/accessibility.h"
#include "gui/answer_dialog.h"
#include "gui/translation.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace ravelin {

namespace {

QMessageBox::StandardButton QtButton(Answer id) {
    switch (id) {
    case Answer::Ok:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Abort:
        return QMessageBox::Abort;
    case Answer::Retry:
        return QMessageBox::Retry;
    case Answer::Ignore:
        return QMessageBox::Ignore;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    case Answer::Replace:
        // Qt has no Replace button: Apply's role places it where a box's accepting button goes,
        // and it takes our label.
        return QMessageBox::Apply;
    case Answer::Resume:
        // Nor a Resume button: Open's role is an accepting one too, and it takes our label.
        return QMessageBox::Open;
    default:
        return QMessageBox::NoButton;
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

// The buttons stand left to right in the order the style lists them, whatever order the
// desktop's convention gives the roles of Qt's standard buttons: the texts of the jobs'
// questions name them in that order, and the default (MB_DEFBUTTONn) counts in it. All take one
// role, which the button box lays out, chains for Tab and lists for a screen reader in the order
// they were added. Each keeps the label Qt gives it, translated; Replace and Resume, which Qt
// lacks, take ours.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const std::string& text,
                                            const std::string& caption, BoxStyle style) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(QString::fromStdString(caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(SpokenText(label->text()));
    box->setIcon(QtIcon(IconOf(style)));
    for (Answer id : ButtonsOf(style)) {
        QPushButton* button = box->addButton(QtButton(id));
        box->removeButton(button);
        box->addButton(button, QMessageBox::ActionRole);
        button->setProperty("answerId", id);
        // Their stand-ins' icons (Apply's tick, Open's folder) would mean something else.
        if (id == Answer::Replace || id == Answer::Resume) button->setIcon(QIcon());
        if (id == Answer::Replace) button->setText(Tr("&Replace"));
        if (id == Answer::Resume) button->setText(Tr("Res&ume"));
        if (id == DefaultButton(style)) box->setDefaultButton(button);
        // Escape gives the answer that gives up, as closing the box does.
        if (id == GiveUpButton(style)) box->setEscapeButton(button);
    }
    box->setProperty("boxStyle", style);
    return box;
}

Answer AnswerOf(const QMessageBox& box, BoxStyle style) {
    if (QAbstractButton* clicked = box.clickedButton()) {
        const int id = clicked->property("answerId").toInt();
        if (id != 0) return id;
    }
    return GiveUpButton(style);
}

Answer RunMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                     BoxStyle style) {
    if (AnswerDialogResource(style) != 0) {
        AnswerDialog dialog(owner, text, caption, style);
        dialog.exec();
        return dialog.Chosen();
    }
    const auto box = MakeMessageBox(owner, text, caption, style);
    box->exec();
    return AnswerOf(*box, style);
}

void OpenMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    BoxStyle style, std::function<void(Answer)> answered) {
    if (AnswerDialogResource(style) != 0) {
        auto* dialog = new AnswerDialog(owner, text, caption, style);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(
            dialog, &QDialog::finished, dialog,
            [dialog, answered = std::move(answered)](int) { answered(dialog->Chosen()); });
        dialog->open();
        return;
    }
    QMessageBox* box = MakeMessageBox(owner, text, caption, style).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, style, answered = std::move(answered)](int) { answered(AnswerOf(*box, style)); });
    box->open();
}

} // namespace ravelin
