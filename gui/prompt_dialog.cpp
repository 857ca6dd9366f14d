// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/prompt_dialog.h"

#include "core/job/ask_user.h"
#include "gui/accessibility.h"
#include "gui/picker_start.h"
#include "gui/screen_placement.h"
#include "gui/styled_message_box.h"
#include "gui/translation.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include <stdexcept>

namespace ravelin {

namespace {

// Runs one removable-disk prompt from construction to a filled-in reply. The kind picks a row of a
// constant table, which tells the constructor which labels and edit field to look up among the
// controls built from the dialog template. Button clicks, and Escape through reject, all pass
// through Command, which records the outcome in reply_ and closes the dialog or runs the file
// picker. A caller may add the eject button or propose another name before or while the dialog is
// shown, and reads the reply after it closes.
struct KindInfo {
    PromptKind kind;
    int line1, line2, line3; // control ids, 0 when the kind has no such line
    int edit;
    const char* pickerTitle;
    bool fileMustExist;
};

// InfoOf searches these rows by kind, so their order is free, but a kind without a row cannot be
// shown. ChangeDisk has 0 for its second line, which leaves line2_ null.
constexpr KindInfo Kinds[] = {
    {PromptKind::ChangeDisk, IdChangeDiskLine1, 0, IdChangeDiskLine3, IdChangeDiskName,
     QT_TR_NOOP("Choose the name of the file fragment"), false},
    {PromptKind::InsertDisk, IdInsertDiskLine1, IdInsertDiskLine2, IdInsertDiskLine3,
     IdInsertDiskName, QT_TR_NOOP("Select the file fragment"), true},
    {PromptKind::LoadChecksums, 0, 0, 0, IdChecksumFileName,
     QT_TR_NOOP("Select the file of checksums"), true},
};

const KindInfo& InfoOf(PromptKind kind) {
    for (const KindInfo& info : Kinds)
        if (info.kind == kind) return info;
    throw std::invalid_argument("no prompt dialog of kind " +
                                std::to_string(static_cast<int>(kind)));
}

// Counted in QString's UTF-16 units, not bytes: 1023 letters "é" pass the limit and become 2046
// bytes of UTF-8 in the reply.
constexpr int NameLimit = 1023;

} // namespace

PromptDialog::PromptDialog(QWidget* owner, const PromptRequest& prompt)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      kind_(prompt.kind), folder_(prompt.folder) {
    // Looked up before any control is built, so an unknown kind throws here.
    const KindInfo& info = InfoOf(kind_);
    const DialogTemplate& resource = DialogResource(static_cast<int>(kind_));
    setWindowTitle(Tr(resource.title));
    controls_ = BuildControls(this, resource);
    // The size is fixed before placing, because the centring works from the window's size.
    setFixedSize(controls_.units.Size(resource.width, resource.height));
    PlaceOnPointerScreen(this);
    if (info.line1) line1_ = controls_.As<QLabel>(info.line1);
    if (info.line2) line2_ = controls_.As<QLabel>(info.line2);
    if (info.line3) line3_ = controls_.As<QLabel>(info.line3);
    name_ = controls_.As<QLineEdit>(info.edit);
    name_->setMaxLength(NameLimit);
    for (int id : {IdPromptDefault, IdPromptOther, IdPickFile}) {
        auto* button = controls_.As<QPushButton>(id);
        connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
    }
    SetupWindow(prompt);
    ListControlsAsShown(this);
}

PromptDialog::~PromptDialog() = default;

QLabel* PromptDialog::Line(int which) const {
    switch (which) {
    case 1:
        return line1_;
    case 2:
        return line2_;
    case 3:
        return line3_;
    default:
        return nullptr;
    }
}

// The change-disk dialog shows its second line in its third static; its middle static keeps
// the template's instruction.
void PromptDialog::SetupWindow(const PromptRequest& prompt) {
    if (line1_) SetLabelText(line1_, QString::fromStdString(prompt.line1));
    if (kind_ == PromptKind::ChangeDisk && line3_)
        SetLabelText(line3_, QString::fromStdString(prompt.line2));
    // No null checks are needed here: the InsertDisk row has ids for both lines.
    if (kind_ == PromptKind::InsertDisk) {
        SetLabelText(line2_, QString::fromStdString(prompt.line2));
        SetLabelText(line3_, QString::fromStdString(prompt.line3));
    }
    if (kind_ == PromptKind::ChangeDisk && !prompt.nameLabel.empty())
        controls_.As<QLabel>(IdChangeDiskNameLabel)
            ->setText(QString::fromStdString(prompt.nameLabel));
    name_->clear();
    name_->insert(QString::fromStdString(prompt.name).left(NameLimit));
    // Back to the start, so that a long path shows its beginning rather than its end.
    name_->setCursorPosition(0);
}

void PromptDialog::ProposeName(const QString& name, const QString& note) {
    name_->setText(name.left(NameLimit));
    name_->setCursorPosition(0);
    name_->setToolTip(note);
    // A name proposed before the dialog is shown only sets the tooltip; the popup needs a visible
    // box to stand under.
    if (note.isEmpty())
        QToolTip::hideText();
    else if (isVisible())
        QToolTip::showText(name_->mapToGlobal(QPoint(0, name_->height())), note, name_);
}

void PromptDialog::OfferEject(std::function<QString()> eject) {
    // For LoadChecksums nothing is added, and EjectButton() stays null.
    if (kind_ != PromptKind::ChangeDisk && kind_ != PromptKind::InsertDisk) return;
    // Between the lines above and the name box, at the right, where neither template has a
    // control.
    const QRect place = kind_ == PromptKind::ChangeDisk ? controls_.units.Rect(166, 57, 58, 13)
                                                        : controls_.units.Rect(190, 67, 58, 13);
    eject_ = new QPushButton(Tr("&Eject disk"), this);
    eject_->setObjectName(QStringLiteral("eject"));
    eject_->setGeometry(place);
    // A dialog's push buttons are auto-default: with the focus here, Enter would eject the disk
    // instead of confirming the name.
    eject_->setAutoDefault(false);
    setTabOrder(controls_.As<QPushButton>(IdPickFile), eject_);
    connect(eject_, &QPushButton::clicked, this, [this, eject = std::move(eject)] {
        const QString error = eject();
        // Success disables the button against a second eject; after a failure it stays enabled, so
        // the user can try again.
        if (error.isEmpty()) {
            eject_->setEnabled(false);
            eject_->setToolTip(Tr("The disk is ejected: you may take it out."));
            return;
        }
        RunMessageBox(this,
                      TranslatedText(Format("    The disk cannot be ejected: \t\n    %s \t",
                                            error.toStdString().c_str())),
                      TranslatedText(ErrorCaption), BoxStyle::Ok | BoxStyle::StopIcon);
    });
    // A child added to a dialog already on screen stays hidden until it is shown itself.
    eject_->show();
    ListControlsAsShown(this);
}

void PromptDialog::Command(int id) {
    switch (id) {
    case IdPromptDefault:
        // The reply must be complete before done(), which emits finished: a handler of that signal
        // may read Reply() at once.
        reply_.button = PromptButton::Default;
        reply_.editText = name_->text().left(NameLimit).toStdString();
        done(IdPromptDefault);
        return;
    case IdPromptOther:
        reply_.button = PromptButton::Other;
        done(IdPromptOther);
        return;
    case IdPickFile:
        PickFile();
        return;
    default:
        return;
    }
}

// Escape and a close request arrive here and count as the other button, so reply_.button is set on
// these ways out too.
void PromptDialog::reject() {
    Command(IdPromptOther);
}

void PromptDialog::PickFile() {
    const KindInfo& info = InfoOf(kind_);
    // A relative name in the field is one in the fragment folder, where the job works.
    const QString folder = QString::fromStdString(folder_);
    // With the folder "/media/disk", a typed "a.001" becomes "/media/disk/a.001"; an absolute or
    // empty name stays as it is.
    QString typed = name_->text();
    if (!typed.isEmpty() && QDir::isRelativePath(typed) && !folder.isEmpty())
        typed = QDir(folder).filePath(typed);
    QFileDialog picker(this, Tr(info.pickerTitle), PickerStartFolder(typed, false, folder));
    // The folder must exist in every kind; the file only where an existing one is read. The
    // change-disk prompt names a fragment still to be written: a save picker, whose button
    // says so; whether an existing file may be replaced is the job's question, not the
    // picker's.
    picker.setFileMode(info.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    picker.setAcceptMode(info.fileMustExist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (!info.fileMustExist) picker.setOption(QFileDialog::DontConfirmOverwrite);
    // Cancelling leaves both the field and any earlier picked path untouched.
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return;
    const QString path = picker.selectedFiles().front().left(NameLimit);
    name_->clear();
    name_->insert(path);
    // Later typing in the field does not change this: picked keeps the last path chosen, while
    // editText takes what the field holds on closing.
    reply_.picked = path.toStdString();
}

} // namespace ravelin
