#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the installed window on a Wayland desktop and reads its title as a screen reader does:
# a Weston compositor of its own on the headless backend (no screen needed), a session bus
# with the accessibility bus on it, then the program with Qt's Wayland platform. The window
# must come up and stay up, its one top level a frame named "Ravelin". Everything started here
# ends with it.
#   wayland_window.py PROGRAM ACCESSIBLE_TREE_SCRIPT WORK_DIR [PLATFORM]
# PLATFORM is "wayland" unless given (another lets the same check run on an X server).
import json
import os
import shutil
import subprocess
import sys
import time

LIMIT = 30  # seconds for each part to come up; a busy machine is slow, a hang fails here


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def until(what, ready, started=()):
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        result = ready()
        if result:
            return result
        for process in started:
            if process.poll() is not None:
                fail("%s ended with status %d while waiting for %s"
                     % (process.args[0], process.returncode, what))
        time.sleep(0.1)  # polling, not waiting for a result
    fail("no %s within %d s" % (what, LIMIT))


def main():
    program, tree_script, work = sys.argv[1], sys.argv[2], sys.argv[3]
    platform = sys.argv[4] if len(sys.argv) > 4 else "wayland"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work, mode=0o700)
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = work
    children = []

    def start(argv, **kwargs):
        if shutil.which(argv[0]) is None:
            fail("%s is not installed" % argv[0])
        process = subprocess.Popen(argv, env=env, **kwargs)
        children.append(process)
        return process

    try:
        if platform == "wayland":
            socket = "ravelin-test-%d" % os.getpid()
            log = open(os.path.join(work, "weston.log"), "w")
            weston = start(["weston", "--backend=headless-backend.so", "--use-pixman",
                            "--socket=" + socket, "--idle-time=0", "--no-config"],
                           stdout=log, stderr=subprocess.STDOUT)
            until("Weston socket", lambda: os.path.exists(os.path.join(work, socket)), [weston])
            env["WAYLAND_DISPLAY"] = socket
            env.pop("DISPLAY", None)
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                    stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            fail("dbus-daemon gave no address")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Qt offers its tree only where it sees a screen reader, or is told to.
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
        env["QT_QPA_PLATFORM"] = platform
        window = start([program])

        def title():
            read = subprocess.run(["/usr/bin/python3", tree_script, str(window.pid)], env=env,
                                  capture_output=True, text=True, timeout=LIMIT)
            if read.returncode == 3:
                return None  # not on the accessibility bus yet
            if read.returncode != 0:
                fail("reading the tree failed: " + read.stderr)
            tops = [json.loads(line) for line in read.stdout.splitlines() if line.strip()]
            tops = [node for node in tops if node["depth"] == 1]
            return tops or None

        tops = until("window on the accessibility bus", title, [window])
        names = [(node["role"], node["name"]) for node in tops]
        if names != [("frame", "Ravelin")]:
            fail("the top levels are %s, not one frame named Ravelin" % names)
        if window.poll() is not None:
            fail("the window ended with status %d" % window.returncode)
        print("the window is up on %s: %s" % (platform, names))
        return 0
    finally:
        for process in reversed(children):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


sys.exit(main())
