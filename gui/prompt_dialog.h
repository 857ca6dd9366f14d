// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/front_end.h"
#include "gui/dialog_builder.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ravelin {

// The three prompt dialogs of removable-disk mode: change disk, insert disk and load
// checksums. The dialog only shows the texts and the proposed name and reports how
// it was closed; the core's prompt functions decide which name counts.
class PromptDialog : public QDialog {
  public:
    // Throws std::invalid_argument for a kind that is none of the three.
    PromptDialog(QWidget* owner, const PromptRequest& prompt);
    ~PromptDialog() override;

    // The button that closed it, the edit field's text then, and the picked path.
    PromptReply Reply() const { return reply_; }
    // IdPromptDefault takes the edit field and closes, IdPromptOther closes, IdPickFile runs
    // the file picker.
    void Command(int id);

    // The core found the disk the user put in mounted elsewhere: the name box takes `name`,
    // which OK then uses and the user may still change, and the box's tooltip says why (shown
    // at once while the dialog is up); an empty note takes the tooltip away.
    void ProposeName(const QString& name, const QString& note);

    // Adds "&Eject disk" above the name box (kinds 3 and 4): the disk of the fragment just
    // saved may be ejected before the next goes in. `eject` returns an error text, or empty
    // once the disk can be taken out.
    void OfferEject(std::function<QString()> eject);
    QPushButton* EjectButton() const { return eject_; }

    PromptKind Kind() const { return kind_; }
    QLineEdit* NameField() const { return name_; }
    QLabel* Line(int which) const; // 1 to 3; null when the kind has no such line

  protected:
    void reject() override;

  private:
    void SetupWindow(const PromptRequest& prompt);
    void PickFile();

    QLabel* line1_ = nullptr;
    QLabel* line2_ = nullptr;
    QLabel* line3_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* eject_ = nullptr;
    PromptKind kind_;
    std::string folder_; // the job's fragment folder
    BuiltControls controls_;
    PromptReply reply_;
};

} // namespace ravelin
