// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/command_line.h"
#include "core/files/standard_streams.h"
#include "gui/window_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    ravelin::OpenMissingStandardStreams();
    // Qt takes its own options (-platform, -style ...) out of argv first, so that they never
    // shift the file, the folder and the size.
    QApplication application(argc, argv);
    ravelin::ReadCommandLine(argc, argv);
    ravelin::WindowApp app;
    return app.Run();
}
