#!/bin/sh
# Runs a Windows test program under Wine for CTest: a prefix of the build's own, no debug
# chatter. The server is started once (-p: it stays), with none of the caller's descriptors:
# a server that inherited the pipe CMake reads a test listing through would hold it open.
set -e
export WINEPREFIX="${RAVELIN_WINEPREFIX:?the build sets RAVELIN_WINEPREFIX}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
# The prefix's own processes (services, devices) are started here, apart from the program: they
# stay as long as the server, and started by the program they would inherit its output.
wineboot </dev/null >/dev/null 2>&1
exec wine "$@"
