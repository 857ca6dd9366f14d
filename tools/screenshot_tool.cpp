// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the window's picture in the middle of a real split: the job is started through the
// dialog and held at the report that passes the wanted percentage while the window is
// grabbed; then it runs to its end. With "dark" the window wears a dark palette, as a desktop
// in a dark theme gives it.
//   screenshot_tool SOURCE FOLDER OUTPUT.png [PERCENT [dark]]
#include "core/job/front_end.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/translation.h"
#include "gui/window_app.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

using namespace ravelin;

// Passes everything on to the real front end, and holds the worker at the first gauge
// report that reaches `percent` until released.
class HoldingWindow : public FrontEnd {
  public:
    HoldingWindow(FrontEnd& real, int percent) : real_(real), percent_(percent) {}
    Answer ShowMessage(const Message& t, const Message& c, BoxStyle s) override {
        return real_.ShowMessage(t, c, s);
    }
    PromptReply RunPrompt(const PromptRequest& d) override { return real_.RunPrompt(d); }
    void SetStatusText(const Message& t) override { real_.SetStatusText(t); }
    void SetCaption(const Message& c) override { real_.SetCaption(c); }
    void SetGauge(int percent) override {
        real_.SetGauge(percent);
        if (percent < percent_ || held_.exchange(true)) return;
        std::unique_lock lock(mutex_);
        reached_ = true;
        released_.wait(lock, [this] { return release_; });
    }
    void SetBusy(bool b) override { real_.SetBusy(b); }
    void ShowJobRunning(JobKind d) override { real_.ShowJobRunning(d); }
    void OnJobFinished() override { real_.OnJobFinished(); }

    bool Reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

  private:
    FrontEnd& real_;
    int percent_;
    std::atomic<bool> held_{false};
    std::mutex mutex_;
    std::condition_variable released_;
    bool reached_ = false;
    bool release_ = false;
};

// A dark theme's palette, of the kind desktops hand to Qt programs.
QPalette DarkPalette() {
    const QColor window(53, 53, 53), text(230, 230, 230), disabled(127, 127, 127);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 66));
    palette.setColor(QPalette::Mid, QColor(44, 44, 44));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, QColor(20, 20, 20));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // In the user's language, as the program shows itself (LANG=de_DE.UTF-8 for German).
    InstallTranslations(application);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE FOLDER OUTPUT.png [PERCENT]\n", argv[0]);
        return 2;
    }
    const int percent = argc > 4 ? std::atoi(argv[4]) : 42;
    if (argc > 5 && std::string(argv[5]) == "dark") {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(DarkPalette());
    }
    WindowApp app;
    HoldingWindow holding(Window(), percent);
    InstallFrontEnd(&holding);
    MainDialog* dialog = app.Dialog();
    app.MainFrame()->show();

    int status = 1;
    QTimer poll;
    int step = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        switch (step) {
        case 0: // the command line has gone in: fill the dialog as a user would, and split
            if (dialog->AutoStartPending()) return;
            static_cast<QLineEdit*>(dialog->Control(201))->setText(argv[1]);
            static_cast<QLineEdit*>(dialog->Control(202))->setText(argv[2]);
            static_cast<QComboBox*>(dialog->Control(107))->setCurrentIndex(8);
            static_cast<QPushButton*>(dialog->Control(101))->click();
            step = 1;
            return;
        case 1: // the held report is shown once the window has looked for it
            if (!holding.Reached() || dialog->Gauge()->Value() < percent) return;
            step = 2;
            return;
        case 2:
            status = app.MainFrame()->grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
            holding.Release();
            step = 3;
            return;
        default:
            if (app.Jobs().Running()) return;
            poll.stop();
            QApplication::quit();
        }
    });
    poll.start(20);
    QApplication::exec();
    return status;
}
