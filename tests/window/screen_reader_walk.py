"""A screen reader's walk through the window, over the AT-SPI bus.

Run by screen_reader_walk.sh on an X server and an accessibility bus of its
own: starts the window program given as the argument, finds it on the
accessibility bus as a screen reader does, prints every control as the bus
shows it (role, name, description, value, states, text), then reads and
drives it as a screen reader's user would: tabs through the controls, sets
the range through the spin boxes' Value, runs the range with Start's Press
against the program's own image host, reads the log and its insert events,
probes it by point and moves its caret, opens the folder dialog from the
keyboard, and stops the run. Each check prints "ok" or "FAIL"; any FAIL, or
the program's own failure, fails the walk.
"""

import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# An action's name is read by a call the bindings mark deprecated: its
# successor, atspi_action_get_name, is hidden behind the object's own get_name.
warnings.filterwarnings("ignore", "Atspi.Action.get_action_name", DeprecationWarning)

RUN_LINES = [
    "Trying to download app 10 ...",
    "Successful",
    "No item with appid 11",
    "Trying to download app 12 ...",
    "Successful",
    "Trying to download app 13 ...",
    "Successful",
    "No item with appid 14",
    "Completed with 3 images downloaded",
]
STOP_LINE = "Downloading stopped with 3 images downloaded"

# X modifier masks, for locking a modifier around a synthesised key.
SHIFT_MASK = 1 << 0
ALT_MASK = 1 << 3
KEY_TAB, KEY_LEFT, KEY_RIGHT, KEY_DOWN = 0xFF09, 0xFF51, 0xFF53, 0xFF54

failures = []


def check(condition, what, seen=None):
    line = ("ok    " if condition else "FAIL  ") + what
    if not condition and seen is not None:
        line += "  (seen: %r)" % (seen,)
    print(line, flush=True)
    if not condition:
        failures.append(what)
    return condition


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.005)


def wait_for(predicate, seconds=10.0):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        result = predicate()
        if result or time.monotonic() > end:
            return result
        if not context.iteration(False):
            time.sleep(0.005)


def children(node):
    try:
        found = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []  # gone while the walk looked
    return [child for child in found if child is not None]


def find(node, role, name=None):
    """The first object below node of role (and name), not looking into
    trees, whose rows are many and never what the walk looks for."""
    for child in children(node):
        try:
            child_role = child.get_role_name()
            if child_role == role and (name is None or child.get_name() == name):
                return child
        except GLib.Error:
            continue  # gone while the walk looked, as a closing dialog goes
        if child_role == "tree":
            continue
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def states(node):
    return {Atspi.StateType(s).value_nick for s in node.get_state_set().get_states()}


def value_of(node):
    if "Value" not in node.get_interfaces():
        return None
    return (node.get_current_value(), node.get_minimum_value(), node.get_maximum_value())


def text_of(node):
    if "Text" not in node.get_interfaces():
        return None
    return node.get_text(0, node.get_character_count())


def press(node):
    names = [Atspi.Action.get_action_name(node, i) for i in range(node.get_n_actions())]
    check("Press" in names, "%s offers Press" % node.get_name(), names)
    if "Press" in names:
        node.do_action(names.index("Press"))


def key(keysym, locked=0):
    if locked:
        Atspi.generate_keyboard_event(locked, None, Atspi.KeySynthType.LOCKMODIFIERS)
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    if locked:
        Atspi.generate_keyboard_event(locked, None, Atspi.KeySynthType.UNLOCKMODIFIERS)
    pump(0.1)


def describe(node, depth=0, deepest=None):
    """Prints the tree under node, one control a line, as the bus shows it."""
    shown = [node.get_role_name(), repr(node.get_name())]
    if node.get_description():
        shown.append("description=%r" % node.get_description())
    if value_of(node) is not None:
        shown.append("value=%g min=%g max=%g" % value_of(node))
    if text_of(node) is not None:
        shown.append("text=%r" % text_of(node)[:80])
    shown.append("[%s]" % " ".join(sorted(states(node))))
    print("  " * depth + " ".join(shown))
    if deepest is not None and depth >= deepest:
        return
    for child in children(node):
        describe(child, depth + 1, deepest)


class Events:
    """Records the bus's events of the given kinds, in order."""

    def __init__(self, kinds):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._record)
        for kind in kinds:
            self.listener.register(kind)

    def _record(self, event):
        # Minor kinds may carry a detail of their own ("insert:system").
        kind = event.type if event.type.count(":") < 3 else event.type.rsplit(":", 1)[0]
        self.seen.append((kind, event.source, event.detail1, event.detail2, event.any_data))

    def clear(self):
        self.seen.clear()

    def of(self, kind, source):
        return [e for e in self.seen if e[0] == kind and e[1] == source]


def main():
    program = sys.argv[1]
    # A reply may take whole seconds from a program under the sanitizers on a
    # busy machine: the library's own wait for one (0.8 s) would take such a
    # program for one that has gone, which no check here is about.
    Atspi.set_timeout(10000, 15000)
    # On the bus before the program starts, as a screen reader is.
    desktop = Atspi.get_desktop(0)
    desktop.get_child_count()
    events = Events(
        [
            "object:text-changed",
            "object:text-caret-moved",
            "object:text-selection-changed",
            "object:property-change:accessible-value",
            "object:state-changed:focused",
        ]
    )
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    window_program = subprocess.Popen([program], env=environment, stdin=subprocess.PIPE, text=True)
    try:
        walk(desktop, window_program.pid, events)
    except GLib.Error as error:
        check(False, "the program answers on the bus", error.message)
    finally:
        window_program.stdin.close()
        try:
            status = window_program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            window_program.kill()
            status = window_program.wait()
    check(status == 0, "the program ends cleanly when its window closes", status)
    if failures:
        print("%d check(s) failed:" % len(failures))
        for what in failures:
            print("  " + what)
        return 1
    return 0


def walk(desktop, pid, events):
    def application():
        for app in children(desktop):
            if app is not None and app.get_process_id() == pid and find(app, "push button", "Start"):
                return app
        return None

    app = wait_for(application, 30)
    if not check(app is not None, "the window is on the accessibility bus"):
        return
    # Every read asks the program: what the bus has cached may be stale.
    app.set_cache_mask(Atspi.Cache.NONE)

    print("The window as a screen reader finds it:")
    describe(app)

    frame = find(app, "frame", "Orrindale by Wexley ")
    start = find(app, "push button", "Start")
    stop = find(app, "push button", "Stop")
    from_box = find(app, "spin button", "Appid from")
    to_box = find(app, "spin button", "Appid to")
    folder = find(app, "text", "Target folder")
    log = find(app, "text", "Log")
    preview = find(app, "image", "Preview")
    progress = find(app, "progress bar", "Progress")
    browse = find(folder, "push button", "Browse for a folder") if folder else None
    found = {
        "the window, a frame named by its caption": frame,
        "Start": start,
        "Stop": stop,
        "From, a spin button": from_box,
        "To, a spin button": to_box,
        "the folder field": folder,
        "the folder button, a push button named in the field": browse,
        "the log, a text": log,
        "the preview, an image": preview,
        "the progress bar": progress,
        "the label Appid from": find(app, "label", "Appid from"),
        "the label to": find(app, "label", "to"),
    }
    for what, node in found.items():
        check(node is not None, "found " + what)
    if None in found.values():
        return

    # At start.
    check("active" in states(frame), "the window is active")
    check({"enabled", "focusable", "focused"} <= states(start), "Start is enabled and has the focus", states(start))
    check("enabled" not in states(stop), "Stop is disabled", states(stop))
    check(value_of(from_box) == (1, 1, 999998), "From's value, minimum, maximum", value_of(from_box))
    check(value_of(to_box) == (999999, 2, 999999), "To's value, minimum, maximum", value_of(to_box))
    check(value_of(progress) == (0, 0, 100), "the progress bar at 0 of 0..100", value_of(progress))
    check(text_of(log) == "", "the log is empty", text_of(log))
    check({"editable", "multi-line"} <= states(log), "the log is editable multi-line text", states(log))
    check(preview.get_description() == "No picture", "the preview tells it shows no picture", preview.get_description())
    check("focusable" not in states(browse), "the folder button takes no focus", states(browse))
    check("Alt+Down" in folder.get_description(), "the folder field tells how to browse", folder.get_description())

    # Tab goes through the controls that take input, each announced as it
    # takes the focus (Stop is disabled).
    events.clear()
    for _ in range(4):
        key(KEY_TAB)

    def focused_names():
        return [e[1].get_name() for e in events.seen if e[0] == "object:state-changed:focused" and e[2] == 1]

    focused = wait_for(lambda: len(focused_names()) >= 4 and focused_names(), 10) or focused_names()
    check(focused == ["Log", "Appid from", "Appid to", "Target folder"], "Tab takes the focus in order", focused)

    # A set value is entered as the box takes it, and shows.
    for box, name, value, shown in [
        (from_box, "From", 10, "10"),
        (to_box, "To", 0, "2"),
        (to_box, "To", 1000000, "999999"),
        (to_box, "To", 14, "14"),
    ]:
        events.clear()
        box.set_current_value(value)
        announced = wait_for(lambda: events.of("object:property-change:accessible-value", box), 5)
        check(text_of(box) == shown, "%s set to %d shows %s" % (name, value, shown), text_of(box))
        check(value_of(box)[0] == int(shown), "%s set to %d reads %s" % (name, value, shown), value_of(box))
        check(bool(announced), "%s set to %d is announced" % (name, value))

    # A run through Start's Press: the log's lines arrive as insert events.
    events.clear()
    press(start)
    check(wait_for(lambda: RUN_LINES[-1] in (text_of(log) or ""), 30), "the run completes", text_of(log))
    whole = text_of(log)
    check(whole == "\n".join(RUN_LINES), "the log's text is exactly the run's lines", whole)

    def replayed():
        # The appended text as the insert events tell it, each at its offset.
        built = ""
        for _, _, offset, _, inserted in events.of("object:text-changed:insert", log):
            built = built[:offset] + inserted + built[offset:]
        return built

    # The lines are told a moment after they show, gathered.
    check(wait_for(lambda: replayed() == whole, 5), "the insert events build the log's text", replayed())
    inserts = events.of("object:text-changed:insert", log)
    check(all(length == len(text) for _, _, _, length, text in inserts), "each insert event's length is its text's")
    print("insert events for %d lines: %d" % (len(RUN_LINES), len(inserts)))
    check("enabled" not in states(start) and "enabled" in states(stop), "running: Start disabled, Stop enabled")
    bounds = value_of(progress)
    check(bounds[1:] == (10, 14) and 10 <= bounds[0] <= 14, "the progress bar follows 10..14", bounds)
    check(
        preview.get_description() == "Header picture, 200 by 90 pixels",
        "the preview tells the picture it shows",
        preview.get_description(),
    )

    # The character under a point: its left and right halves alike; none outside.
    first_line = len(RUN_LINES[0])
    wrong = []
    for offset in range(first_line):
        box = log.get_character_extents(offset, Atspi.CoordType.SCREEN)
        # A quarter in from either side, and never on the edge pixel: a
        # character's box is its glyph's rounded to whole pixels, so the edge
        # pixel may still belong to its neighbour.
        left = box.x + max(1, box.width // 4)
        right = box.x + max(1, box.width * 3 // 4 - 1)
        for half, x in (("left", left), ("right", right)):
            at = log.get_offset_at_point(x, box.y + box.height // 2, Atspi.CoordType.SCREEN)
            if at != offset:
                wrong.append((offset, half, at))
    check(not wrong, "each probe of a character's halves gives that character", wrong[:6])
    log_place = log.get_extents(Atspi.CoordType.SCREEN)
    outside = log.get_offset_at_point(log_place.x - 20, log_place.y + 5, Atspi.CoordType.SCREEN)
    check(outside == -1, "a point outside the text gives -1", outside)

    # Every caret move is announced, with a selection or without.
    log.grab_focus()
    check(wait_for(lambda: "focused" in states(log), 5), "the log takes the focus", states(log))
    log.set_caret_offset(1)
    wait_for(lambda: log.get_caret_offset() == 1, 5)
    pump(0.2)
    events.clear()
    key(KEY_RIGHT)
    key(KEY_RIGHT, SHIFT_MASK)
    key(KEY_RIGHT, SHIFT_MASK)

    def selected():
        selection = log.get_selection(0)
        return (selection.start_offset, selection.end_offset)

    check(wait_for(lambda: selected() == (2, 4), 5), "Right, then Shift+Right twice select 2..4", selected())
    key(KEY_LEFT)
    wait_for(lambda: log.get_caret_offset() != 4, 5)

    def caret_moves():
        return [e[2] for e in events.of("object:text-caret-moved", log)]

    # Each move is told at once; a moment more for one that would come late.
    wait_for(lambda: len(caret_moves()) >= 4, 2)
    moves = caret_moves()
    caret = log.get_caret_offset()
    check(moves == [2, 3, 4, caret], "the caret is announced at 2, 3, 4, then %d (Left)" % caret, moves)

    # A selection the screen reader sets is one move: one round of events.
    pump(0.2)
    events.clear()
    log.set_selection(0, 5, 9)
    check(wait_for(lambda: selected() == (5, 9), 5), "the screen reader selects 5..9", selected())

    def round_of_events():
        return [e[0] for e in events.seen if e[1] == log and e[0] != "object:text-changed:insert"]

    # Told at once; a moment more for a second round that would come late.
    wait_for(lambda: len(round_of_events()) > 2, 2)
    check(
        round_of_events() == ["object:text-selection-changed", "object:text-caret-moved"]
        and caret_moves() == [9],
        "a selection set through the bus is told once: the selection, then the caret at 9",
        [(e[0], e[2]) for e in events.seen if e[1] == log],
    )

    # The folder dialog from the keyboard: Alt+Down in the field; its Cancel
    # leaves the field as it was. Last of the keys: with no window manager,
    # nothing gives the window back the focus once the dialog is gone. Cancel
    # is pressed through the bus, not by Escape: Qt's accessibility bridge
    # holds each key until the bus has seen it, and leaks the release of a key
    # whose widget is gone by then, as the dialog is once Escape closes it.
    folder_before = text_of(folder)
    folder.grab_focus()
    check(wait_for(lambda: "focused" in states(folder), 5), "the folder field takes the focus", states(folder))
    key(KEY_DOWN, ALT_MASK)
    dialog = wait_for(lambda: find(app, "dialog", "Browse for Folder"), 10)
    if check(dialog is not None, "Alt+Down in the folder field opens the folder dialog"):
        describe(dialog, 0, 1)
        check(find(dialog, "tree", "Folders") is not None, "the dialog's tree is named")
        cancel = find(dialog, "push button", "Cancel")
        if check(cancel is not None, "the dialog has Cancel"):
            press(cancel)
        check(wait_for(lambda: find(app, "dialog", "Browse for Folder") is None, 10), "Cancel closes the dialog")
    check(text_of(folder) == folder_before, "a cancelled dialog leaves the field", text_of(folder))

    # Stop.
    press(stop)
    check(wait_for(lambda: (text_of(log) or "").endswith(STOP_LINE), 10), "Stop logs its line", text_of(log))
    check(
        wait_for(lambda: "enabled" in states(start) and "enabled" not in states(stop), 5),
        "stopped: Start enabled, Stop disabled",
    )

    print("The window after the run:")
    describe(app)


if __name__ == "__main__":
    sys.exit(main())
