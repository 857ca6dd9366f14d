// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/window_side.h"
#include "gui/dialog_builder.h"

#include <QDialog>

class QLabel;
class QLineEdit;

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
    PromptKind kind_;
    BuiltControls controls_;
    PromptReply reply_;
};

} // namespace ravelin
