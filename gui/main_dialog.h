// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/command_line.h"
#include "core/control/operation_control.h"
#include "core/job/front_end.h"
#include "core/job/job_kinds.h"
#include "gui/dialog_builder.h"

#include <QFrame>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravelin {

class ProgressGauge;

// The main dialog: the whole window between jobs, and the job's progress while one runs.
// Everything here runs on the window thread; the worker reaches it through the front end.
// Its jobs start through `jobs`, which outlives it; `commandLine` goes into its fields once it
// is shown, and may start a job then.
class MainDialog : public QFrame {
  public:
    explicit MainDialog(OperationControl& jobs, CommandLine commandLine = {},
                        QWidget* parent = nullptr);
    ~MainDialog() override;

    // The command table: 1 (Enter) does nothing, 2 (Escape) asks to stop, the rest are the
    // buttons' ids.
    void Command(int id);
    // The may-close test: false while a job runs.
    bool CanClose() const;

    QWidget* Control(int id) const { return controls_[id]; }
    OperationControl& Jobs() const { return jobs_; }
    ProgressGauge* Gauge() const { return gauge_; }
    // True until the command line has been copied into the dialog.
    bool AutoStartPending() const { return autoStartPending_; }

    // The window's part of the job's start and end (called through the front end).
    void SetBusy(bool busy);
    void ShowJobRunning(Direction direction);
    void ShowIdle();
    void SetStatusText(const QString& text);
    // The field a wrong input came from takes the focus when the dialog is next idle.
    void MarkInputError(InputField field);

    void StartSplit();
    void StartMerge();
    void StartVerify();
    void ShowAbout();
    void BrowseFile();
    void BrowseFolder();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A file dropped on the window goes into the file box, a folder into the folder box.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetupWindow();
    void PlaceGauge();
    void FitSizeBox();
    void ShowSizeLabel();
    void PlaceSizeList();
    void FocusInputError();
    void OpenNamedSet();
    void OpenCompanionFile();
    void AutoStart();
    void Capture();
    void Restore();
    DialogFields Fields() const;

    OperationControl& jobs_;
    CommandLine commandLine_;
    BuiltControls controls_;
    ProgressGauge* gauge_ = nullptr;
    QLineEdit* fileBox_ = nullptr;
    QLineEdit* folderBox_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QCheckBox* removeSource_ = nullptr;
    QCheckBox* checksums_ = nullptr;
    QComboBox* sizeBox_ = nullptr;
    QPushButton* browseFile_ = nullptr;
    QPushButton* browseFolder_ = nullptr;
    QPushButton* about_ = nullptr;
    QPushButton* split_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* verify_ = nullptr;
    // The width of the fragment that named the set of the job being started.
    int namedWidth_ = 0;
    bool namedExactWidth_ = false;
    bool autoStartPending_ = true;
    bool autoStartScheduled_ = false;
    std::optional<InputField> inputError_;
};

// The entries of the size box, in the order the list shows them.
inline constexpr const char* SizeEntries[] = {"Floppy", "1",   "4",   "8",    "16",
                                              "64",     "128", "512", "1024", "2048"};

} // namespace ravelin
