#!/usr/bin/python3
"""Readback read by a real assistive client over AT-SPI, as a screen reader reads it.

Started by test_atspi.sh inside a private D-Bus session, with Readback's window on an X
server of its own. Finds Readback's display, reads the line at the caret, presses Down,
reads the next line, and reads the gauge's value and text once the log is shown.
Exits 0 when all holds; 1 with the reason on standard error otherwise.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 120  # seconds for anything to appear; each wait ends as soon as it holds


def wait_for(what, check, timeout=TIMEOUT):
    """Asks check() until it gives something other than None (the answer), or fails."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = check()
            if found is not None:
                return found
        except Exception as error:  # the application may still be starting
            last_error = error
        time.sleep(0.05)
    fail("timed out waiting for %s%s" % (what, " (%s)" % last_error if last_error else ""))


def fail(message):
    sys.stderr.write("atspi_readback: %s\n" % message)
    sys.exit(1)


def descendants(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from descendants(node.getChildAtIndex(i), depth + 1)


def find(root, predicate):
    for node in descendants(root):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def readback_app(process):
    if process.poll() is not None:
        fail("Readback ended with status %d before it was read" % process.returncode)
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == process.pid:
                return app
        except Exception:  # an application that went meanwhile
            continue
    return None


def line_at_caret(display):
    text = display.queryText()
    line, start, end = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
    return line


def main():
    readback, log = sys.argv[1], sys.argv[2]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    process = subprocess.Popen([readback, log], env=env)
    try:
        app = wait_for("Readback on the accessibility bus", lambda: readback_app(process))
        gauge = wait_for("the gauge", lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR))
        # The log is shown once the gauge says so.
        wait_for('the gauge\'s "Done"', lambda: True if gauge.name == "Done" else None)
        value = gauge.queryValue()
        if value.currentValue != 0.0 or value.maximumValue != 100.0:
            fail("the gauge's value is %r of %r" % (value.currentValue, value.maximumValue))

        display = wait_for("the display", lambda: find(
            app, lambda n: n.name == "Log" and n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)))
        states = display.getState()
        if not states.contains(pyatspi.STATE_MULTI_LINE) or states.contains(pyatspi.STATE_EDITABLE):
            fail("the display is not a read-only text of many lines")
        # Keys go to the active window: wait until Readback's is, then focus the display.
        frame = wait_for("Readback's window", lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_FRAME))
        frame.queryComponent().grabFocus()
        wait_for("Readback's window to be active",
                 lambda: True if frame.getState().contains(pyatspi.STATE_ACTIVE) else None)
        display.queryComponent().grabFocus()
        wait_for("the display to take the focus",
                 lambda: True if display.getState().contains(pyatspi.STATE_FOCUSED) else None)

        first = line_at_caret(display)
        # Stamps is up at start: the time stamps are cut, as shown.
        if first != " <ann> hello there\n":
            fail("the line at the caret reads %r" % first)
        # Down, and the display tells of the caret's move: the event a screen reader
        # reads the new line on.
        heard = []

        def on_caret_moved(event):
            if event.source is not None and event.source.name == "Log":
                heard.append(event.detail1)
                pyatspi.Registry.stop()

        def press_down():
            pyatspi.Registry.generateKeyboardEvent(0xFF54, None, pyatspi.KEY_SYM)
            return False

        pyatspi.Registry.registerEventListener(on_caret_moved, "object:text-caret-moved")
        # A key the X server hands out before the window has its focus is lost: pressed
        # again (at most twice more) while nothing was told.
        for attempt in range(3):
            GLib.idle_add(press_down)
            timer = GLib.timeout_add_seconds(TIMEOUT // 3, lambda: pyatspi.Registry.stop() or False)
            pyatspi.Registry.start()
            GLib.source_remove(timer) if heard else None
            if heard:
                break
        pyatspi.Registry.deregisterEventListener(on_caret_moved, "object:text-caret-moved")
        if not heard:
            fail("no caret move was told after Down")
        if heard[-1] != len(first):
            fail("the caret was told at offset %d, not at the next line's start %d" % (heard[-1], len(first)))
        second = line_at_caret(display)
        if second.rstrip("\n") != " <bob> hi ann":
            fail("after Down the line at the caret reads %r" % second)
        print("display: %r, then %r; gauge: %r at %r %%" % (first, second, gauge.name, value.currentValue))
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()


if __name__ == "__main__":
    main()
