// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/gui/desktop_actions.h"

#include "tests/gui/gui_support.h"

#include <QProcess>
#include <QWidget>

namespace ravelin::test {

// Gives the program's exit code, or -1 if it did not start, did not end in time or crashed;
// output, if not null, gets stdout and stderr merged.
int StatusWhileSpinning(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        if (output) *output = program.toUtf8() + " did not start";
        return -1;
    }
    // Polling rather than a blocking waitForFinished keeps this thread free to answer the child,
    // which may be reading this very program's window.
    const ::testing::AssertionResult ended = SpinUntil(
        program.toStdString() + " to end", [&] { return process.state() == QProcess::NotRunning; });
    EXPECT_TRUE(ended);
    // Waiting after the kill reaps the child before its output is read and the QProcess is
    // destroyed.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    if (output) *output = process.readAll();
    // An exit code means something only after a normal exit; a 3 passes through as 3, which
    // ReadTree takes as "look again".
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

::testing::AssertionResult RunWhileSpinning(const QString& program, const QStringList& arguments,
                                            QByteArray* output) {
    // Kept locally so the failure message can quote it even when output is null; on failure the
    // caller's output stays untouched.
    QByteArray said;
    if (StatusWhileSpinning(program, arguments, &said) != 0)
        return ::testing::AssertionFailure()
               << program.toStdString() << " failed: " << said.toStdString();
    if (output) *output = said;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ClickAt(QWidget* widget, QPoint point) {
    // xdotool takes screen coordinates: point (5, 5) in a widget at (100, 50) becomes (105, 55).
    const QPoint global = widget->mapToGlobal(point);
    return RunWhileSpinning(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                             QString::number(global.x()), QString::number(global.y()),
                             QStringLiteral("click"), QStringLiteral("1")});
}

::testing::AssertionResult TypeText(const QString& text) {
    // The keys go to whatever has the keyboard focus, 20 ms apart.
    return RunWhileSpinning(
        QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

} // namespace ravelin::test
