"""The real editor on a virtual X display, driven with real X input: start and
stop, the picture on the screen, an editing session down to the bytes of the
saved file, failing and interrupted saves, and broken input files.

Run through ctest (label system), or directly with QUORVIK and MAKE_DEMO set
to the built programs: python3 -m unittest -v system_test
"""

import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import xsession as xs
from xsession import IMAGE_SIZE, PRG, shows_editor_frame

NOT_FOUND = b"megaman3.nes not found"
CURSOR_FAILED = b"cursor.pcx failed to open"
SAVE_FAILED = b"Failed to save Megaman3.nes"
LOAD_FAILED = b"Failed to load Megaman3.nes"


NO_BACKUP = b"No backup of megaman3.nes was kept"
FIRST_SAVE = re.compile(rb"^saved megaman3\.nes \(backup of it as it was: "
                        rb"megaman3\.nes\.backups/megaman3\.nes\.\d{8}-\d{6}(\.\d+)?\)$")
CANNOT_SAVE = b"F5 will not be able to save megaman3.nes"
BACKUPS = "megaman3.nes.backups"
BACKUP_NAME = re.compile(r"megaman3\.nes\.\d{8}-\d{6}(\.\d+)?$")
NOBODY = 65534


def note(text):
    """Measured figures and outcomes, shown in the test log."""
    print(text, file=sys.stderr, flush=True)


def backups(scratch):
    """The contents of the backups in the folder, oldest first; every name
    in the backups folder must be a backup's."""
    names = sorted(os.listdir(scratch(BACKUPS))) if os.path.isdir(scratch(BACKUPS)) else []
    for name in names:
        assert BACKUP_NAME.match(name), name
    return [xs.read(scratch(BACKUPS, name)) for name in names]


def process_state(pid):
    """The state letter in /proc/PID/stat ("T": stopped), or "" once gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return ""


def as_nobody():
    """preexec_fn: the editor runs as the unprivileged user."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class EditorTest(unittest.TestCase):
    """One X server per class; every test gets fresh folders. The editor's
    home folder, where it keeps copies its backups folder cannot take, is a
    scratch folder of the class (the fault injection library answers the
    user database), so that no run writes into the real one."""

    @classmethod
    def setUpClass(cls):
        cls.server = xs.XServer()
        cls.home = tempfile.mkdtemp(prefix="quorvik-home-")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def copy_folder(self):
        """Where the editor puts a before-save copy the backups folder cannot take."""
        return os.path.join(self.home, ".local", "share", "quorvik", "before-save")

    def editor_env(self, env=None, faults=None):
        """env (the server's by default) with the fault injection library
        preloaded, where built, faults as its QUORVIK_FAULTS."""
        env = dict(self.server.env if env is None else env)
        library = os.environ.get("QUORVIK_FAULTS_LIBRARY")
        if not library:
            return env
        sanitizer = env.get("ASAN_OPTIONS", "")
        if "verify_asan_link_order" not in sanitizer:
            env["ASAN_OPTIONS"] = (sanitizer + ":" if sanitizer else "") + "verify_asan_link_order=0"
        env.update(LD_PRELOAD=library, QUORVIK_FAULTS_HOME=self.home)
        if faults:
            env["QUORVIK_FAULTS"] = faults
        return env

    def folder(self, image=True, cursor=True):
        """A fresh working folder, with the fixture image and our cursor
        unless told otherwise. Returns (folder, image bytes or None)."""
        scratch = xs.Scratch()
        self.addCleanup(scratch.close)
        data = xs.fixture_image(scratch.path)
        if not image:
            os.remove(scratch("megaman3.nes"))
            data = None
        if not cursor:
            os.remove(scratch("cursor.pcx"))
        return scratch, data

    def start(self, scratch, env=None, **kwargs):
        editor = xs.Editor(self.server, scratch.path, env=self.editor_env(env), **kwargs)
        self.addCleanup(editor.kill)
        return editor

    def start_ready(self, scratch, **kwargs):
        editor = self.start(scratch, **kwargs)
        if not editor.wait_ready():
            self.fail("the editor ended at start-up: %r" % (editor.finish(),))
        return editor

    def assert_fatal(self, result, message):
        status, out, _ = result
        self.assertEqual((status, out), (1, message))

    def assert_quits_cleanly(self, editor):
        status, out, err = editor.quit()
        self.assertEqual((status, out), (0, b""), err)


class StartAndStop(EditorTest):

    def test_escape_ends_with_status_0(self):
        scratch, data = self.folder()
        editor = self.start_ready(scratch)
        self.assert_quits_cleanly(editor)
        # Quitting writes nothing.
        self.assertEqual(sorted(os.listdir(scratch.path)), ["cursor.pcx", "megaman3.nes"])
        self.assertEqual(xs.read(scratch("megaman3.nes")), data)

    def test_missing_files_stop_start_up_with_their_message(self):
        # The image is read before the cursor, so its message wins.
        cases = [
            ("no image", False, True, NOT_FOUND),
            ("no image, no cursor", False, False, NOT_FOUND),
            ("no cursor", True, False, CURSOR_FAILED),
        ]
        # Each says on the error output where it looked and what makes the
        # folder, before the message.
        hints = {
            NOT_FOUND: b"No usable megaman3.nes in %s: \"quorvik-tool init DIR --demo\" (or --image YOURS.nes "
                       b"instead of --demo) makes a folder DIR to start the editor in\n",
            CURSOR_FAILED: b"No usable cursor.pcx in %s: \"quorvik-tool init %s\" puts one in\n",
        }
        for name, image, cursor, message in cases:
            with self.subTest(name):
                scratch, _ = self.folder(image, cursor)
                result = self.start(scratch).finish()
                self.assert_fatal(result, message)
                folder = os.path.realpath(scratch.path).encode()
                hint = hints[message] % ((folder,) if message == NOT_FOUND else (folder, folder))
                self.assertEqual(result[2], hint)

    def test_without_a_display_a_message_and_status_1(self):
        scratch, _ = self.folder()
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        status, out, err = self.start(scratch, env=env).finish()
        self.assertEqual(status, 1, (out, err))
        self.assertTrue(out, "no message on standard output")
        self.assertFalse(out.endswith(b"\n"), out)
        note("without a display: %r" % out)

    def test_help_line_alone_while_f1_is_held(self):
        scratch, original = self.folder()
        editor = self.start_ready(scratch)
        self.addCleanup(self.server.xdotool, "keyup", "F1", "Escape")
        editor.key_down("F1")
        # A click taken while F1 is down would raise palette byte 0.
        editor.click(290 + 8, 106 + 8)
        editor.move(400, 300)
        picture = self.server.grab()
        white = 0
        for y in range(480):
            for x in range(640):
                r, g, b = picture.pixel(x, y)
                is_white = min(r, g, b) >= 248
                is_black = max(r, g, b) <= 8
                if y < 8 and x < 30 * 8:   # "PLEASE SEE README.TXT FOR HELP"
                    self.assertTrue(is_white or is_black, (x, y, (r, g, b)))
                    white += is_white
                else:
                    self.assertTrue(is_black, "not black at %d,%d: %r" % (x, y, (r, g, b)))
        self.assertGreater(white, 30 * 8)
        editor.key_up("F1")
        self.assertTrue(shows_editor_frame(self.server.grab()), "no panels after F1")
        editor.press("F5")
        # Escape waits while F1 is held, and acts in the first frame after.
        editor.key_down("F1")
        editor.key_down("Escape")
        self.assertTrue(editor.running(), "Escape ended the editor while F1 was held")
        editor.key_up("F1")
        status, out, _ = editor.finish()
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(backups(scratch), [original])
        self.assertEqual(xs.read(scratch("megaman3.nes")), original)

    def test_arguments_change_nothing(self):
        scratch, _ = self.folder()
        plain = self.start_ready(scratch)
        # The pointer is moved away first: an editor learns where it is only
        # from motion, and the previous run left it at the same place.
        plain.move(10, 10)
        plain.move(321, 123)
        reference = self.server.grab_settled()
        self.assert_quits_cleanly(plain)
        argument_lists = [["--help"], ["-v", "other.nes"], ["megaman3.nes", "cursor.pcx", "x" * 300]]
        for args in argument_lists:
            with self.subTest(args=args):
                editor = self.start_ready(scratch, args=args)
                editor.move(10, 10)
                editor.move(321, 123)
                self.assertEqual(self.server.grab_settled().data, reference.data)
                self.assert_quits_cleanly(editor)
                missing, _ = self.folder(image=False)
                self.assert_fatal(self.start(missing, args=args).finish(), NOT_FOUND)


class EscapeKeepsEdits(EditorTest):
    """Escape with edits not saved leaves them in a rescue file beside the
    image, named on standard error; status 0 and nothing on standard output
    all the same. A signal that asks the editor to end does what Escape
    does."""

    def test_unsaved_edits_go_to_a_new_rescue_each_time(self):
        scratch, original = self.folder()
        for rescue in ["megaman3.nes.rescue", "megaman3.nes.rescue.1"]:
            editor = self.start_ready(scratch)
            editor.press("6")                  # sprite_ys(0) up
            editor.click(290 + 8, 106 + 8)     # palette_sets(0) up
            expected = bytearray(original)
            for t in (xs.SPRITE_YS, xs.PALETTE_SETS):
                expected[PRG + t] = (original[PRG + t] + 1) & 0xFF
            status, out, err = editor.quit()
            self.assertEqual((status, out), (0, b""), err)
            self.assertIn(rescue.encode(), err)
            self.assertEqual(xs.read(scratch(rescue)), bytes(expected))
            self.assertEqual(xs.read(scratch("megaman3.nes")), original)
            # The next run carries on from the rescue, as README.TXT says.
            os.replace(scratch(rescue), scratch("megaman3.nes"))
            original = bytes(expected)
            with open(scratch(rescue), "wb") as kept:
                kept.write(b"an earlier rescue")
        self.assertEqual(xs.read(scratch("megaman3.nes.rescue")), b"an earlier rescue")

    def test_no_rescue_without_unsaved_edits(self):
        cases = [
            ("an edit taken back", ["6", "5"]),
            ("an edit saved", ["6", "F5"]),
            ("an edit dropped by F4", ["6", "F4"]),
        ]
        for name, keys in cases:
            with self.subTest(name):
                scratch, _ = self.folder()
                editor = self.start_ready(scratch)
                for key in keys:
                    editor.press(key)
                self.assert_quits_cleanly(editor)
                # Nothing said but the save's own line.
                err = editor.finish()[2]
                self.assertEqual([line for line in err.splitlines() if not FIRST_SAVE.match(line)], [], err)
                self.assertEqual(bool(err), "F5" in keys)
                self.assertFalse([n for n in os.listdir(scratch.path) if "rescue" in n])


    def test_ended_from_outside_keeps_edits_as_escape_does(self):
        # A hang-up (the terminal closed), a kill, Ctrl+C: the frame ends
        # whole, the rescue holds the edit, the image is not touched.
        cases = [("SIGHUP", True), ("SIGTERM", True), ("SIGINT", True), ("SIGTERM", False)]
        for name, edited in cases:
            with self.subTest(name, edited=edited):
                scratch, original = self.folder()
                editor = self.start_ready(scratch)
                expected = bytearray(original)
                if edited:
                    editor.press("6")                  # sprite_ys(0) up
                    expected[PRG + xs.SPRITE_YS] = (original[PRG + xs.SPRITE_YS] + 1) & 0xFF
                editor.proc.send_signal(getattr(signal, name))
                status, out, err = editor.finish()
                self.assertEqual((status, out), (0, b""), err)
                self.assertEqual(xs.read(scratch("megaman3.nes")), original)
                rescues = [n for n in os.listdir(scratch.path) if "rescue" in n]
                if edited:
                    self.assertEqual(rescues, ["megaman3.nes.rescue"])
                    self.assertEqual(xs.read(scratch("megaman3.nes.rescue")), bytes(expected))
                    self.assertIn(b"megaman3.nes.rescue", err)
                else:
                    self.assertEqual((rescues, err), ([], b""))


class InstalledEditor(EditorTest):
    """cmake --install --strip into a scratch prefix, quorvik-tool init --demo
    from there, and the installed editor started where init says."""

    def test_installed_editor_starts_in_a_folder_made_by_init(self):
        build, cmake = os.environ.get("QUORVIK_BUILD"), os.environ.get("CMAKE", "cmake")
        if not build:
            self.skipTest("QUORVIK_BUILD names no build folder")
        prefix = xs.Scratch()
        self.addCleanup(prefix.close)
        subprocess.run([cmake, "--install", build, "--prefix", prefix.path, "--strip"], check=True,
                       stdout=subprocess.DEVNULL)
        tool = prefix("bin", "quorvik-tool")
        made = subprocess.run([tool, "init", "work", "--demo"], cwd=prefix.path, check=True,
                              stdout=subprocess.PIPE).stdout.decode()
        start = made.splitlines()[-1]
        self.assertEqual(start, "cd work && " + prefix("bin", "quorvik"))
        folder = prefix("work")
        self.assertEqual(sorted(os.listdir(folder)), ["README.TXT", "cursor.pcx", "megaman3.nes"])
        editor = xs.Editor(self.server, folder, program=prefix("bin", "quorvik"))
        self.addCleanup(editor.kill)
        if not editor.wait_ready():
            self.fail("the installed editor ended at start-up: %r" % (editor.finish(),))
        self.assertTrue(shows_editor_frame(self.server.grab()))
        self.assert_quits_cleanly(editor)


class ScreenShowsBackBuffer(EditorTest):
    """F2 writes back_buffer as the frame last shown; with the mouse still,
    the screen must show the same picture."""

    # The editor draws in 15 bits per pixel; a server of another depth shows
    # its colours a few levels off (on 16 bits black reads as 0,4,0).
    TOLERANCE = 8

    def snapshot_matches_screen(self, editor, scratch, server, mouse):
        """Presses F2 with the mouse still at `mouse` and compares
        snapshot.pcx with the screen. Returns the screen."""
        editor.move(*mouse)
        snapshot = scratch("snapshot.pcx")
        if os.path.exists(snapshot):
            os.remove(snapshot)
        editor.press("F2")
        screen = server.grab()
        self.assertTrue(os.path.exists(snapshot), "F2 wrote no snapshot.pcx")
        identify = subprocess.run(["identify", "-format", "%w %h", snapshot],
                                  stdout=subprocess.PIPE, timeout=30, check=True).stdout
        self.assertEqual(identify, b"640 480")
        saved = xs.picture_of_file(snapshot)
        self.assertEqual((saved.width, saved.height), (640, 480))
        self.assertEqual((screen.width, screen.height), (640, 480))
        worst, where = 0, None
        for i in range(len(saved.data)):
            d = abs(saved.data[i] - screen.data[i])
            if d > worst:
                worst, where = d, divmod(i // 3, 640)[::-1]
        self.assertLessEqual(worst, self.TOLERANCE, "differs by %d at %r" % (worst, where))
        # The pointer is part of both: the yellow arrow's left edge runs down
        # from the mouse position.
        for dy in range(4, 12):
            r, g, b = saved.pixel(mouse[0], mouse[1] + dy)
            self.assertTrue(r > 240 and g > 240 and b < 16, (dy, (r, g, b)))
        note("%s at mouse %r: snapshot and screen differ by at most %d levels"
             % (server.depth_name, mouse, worst))
        return screen

    def test_screen_equals_snapshot(self):
        scratch, _ = self.folder()
        editor = self.start_ready(scratch)
        # Several states: as started; another level in sprite mode with the
        # next palette set; a changed tile sheet palette and selections.
        states = [[], ["r", "space", "p", "Right"], ["w", "x", "s", "s", "2"]]
        previous = None
        for n, keys in enumerate(states):
            with self.subTest(state=n):
                for k in keys:
                    editor.press(k)
                screen = self.snapshot_matches_screen(editor, scratch, self.server,
                                                      (250 + 40 * n, 300 - 50 * n))
                if previous is not None:
                    changed = sum(a != b for a, b in zip(previous.data, screen.data))
                    self.assertGreater(changed, 10000, "the keys of state %d changed nothing" % n)
                previous = screen
        self.assert_quits_cleanly(editor)

    def test_screen_equals_snapshot_on_15_and_24_bit_servers(self):
        for depth in (15, 24):
            with self.subTest(depth=depth):
                server = xs.XServer(depth)
                self.addCleanup(server.close)
                scratch, _ = self.folder()
                editor = xs.Editor(server, scratch.path)
                self.addCleanup(editor.kill)
                self.assertTrue(editor.wait_ready(), editor.finish() if not editor.running() else "")
                self.snapshot_matches_screen(editor, scratch, server, (400, 350))
                self.assert_quits_cleanly(editor)


class Session:
    """The editor's effect on the image, worked out beside it: every action
    that edits a byte is applied to `expected` as well, under a name."""

    def __init__(self, test, image):
        self.test = test
        self.expected = bytearray(image)
        self.named = {}     # file offset -> name of the edit

    def byte(self, t):
        return self.expected[PRG + t]

    def edit(self, name, t, value):
        self.test.assertNotEqual(self.byte(t), value & 0xFF, "edit %s would change nothing" % name)
        self.expected[PRG + t] = value & 0xFF
        self.named[PRG + t] = name

    def check_file(self, path):
        saved = xs.read(path)
        self.test.assertEqual(len(saved), IMAGE_SIZE)
        changed = {i for i in range(IMAGE_SIZE) if saved[i] != self.expected[i]}
        self.test.assertEqual(
            {hex(i): (saved[i], self.expected[i], self.named.get(i, "no edit")) for i in changed}, {})


def tile_point(t):
    return 8 * (t % 16) + 4, 8 * (t // 16) + 4


BLOCK_QUADRANT_POINTS = [(68, 140), (76, 140), (68, 148), (76, 148)]
STRUCTURE_QUADRANT_POINTS = [(136, 168), (152, 168), (136, 184), (152, 184)]


class EditingSession(EditorTest):

    def test_edits_land_on_their_bytes_and_the_backup_keeps_the_original(self):
        scratch, original = self.folder()
        editor = self.start_ready(scratch)
        s = Session(self, original)
        st = xs.STRUCTURE_TABLE

        # Block b will go into a quadrant of structure 0 that holds another block.
        b, q_struct = next((b, q) for b in range(3) for q in range(4) if s.byte(st + q) != b)
        for _ in range(b):
            editor.press("x")

        # A tile that differs from the top-right quadrant of block b.
        block_byte = xs.BLOCK_TABLE + 0x100 * 1 + b
        tile = next(t for t in range(17, 256) if t != s.byte(block_byte))
        editor.click(*tile_point(tile))
        editor.click(*BLOCK_QUADRANT_POINTS[1])
        s.edit("block_table(b,1)", block_byte, tile)

        editor.click(*STRUCTURE_QUADRANT_POINTS[q_struct])
        s.edit("structure_table(0,q)", st + q_struct, b)

        # A map cell of screen 0 that holds another structure than 0.
        layout = s.byte(xs.SCREEN_ORDER + 0)
        cell = lambda r, j: xs.SCREEN_LAYOUTS + 64 * layout + 8 * r + j
        r, j = next((r, j) for r in range(2, 8) for j in range(1, 8) if s.byte(cell(r, j)) != 0)
        editor.click(192 + 32 * j + 16, 220 + 32 * r + 16)
        s.edit("screen_layouts(layout,r,j)", cell(r, j), 0)

        # Palette: set 1 byte 2 up with the left button, set 2 byte 5 down with the right.
        editor.click(290 + 16 * 2 + 8, 106 + 16 * 1 + 8)
        s.edit("palette_sets(22)", xs.PALETTE_SETS + 22, s.byte(xs.PALETTE_SETS + 22) + 1)
        editor.click(290 + 16 * 5 + 8, 106 + 16 * 2 + 8, button=3)
        s.edit("palette_sets(45)", xs.PALETTE_SETS + 45, s.byte(xs.PALETTE_SETS + 45) - 1)

        # Command table: command 1, then its three bytes.
        editor.click(140, 68)
        editor.click(140, 76)
        s.edit("screen_direction(1)", xs.SCREEN_DIRECTION + 1, s.byte(xs.SCREEN_DIRECTION + 1) + 0x10)
        editor.click(140, 84)
        s.edit("screen_palette(1)", xs.SCREEN_PALETTE + 2, (s.byte(xs.SCREEN_PALETTE + 2) + 1) & 3)
        editor.click(140, 92, button=3)
        v = s.byte(xs.SCREEN_CHR_DATA + 2)
        s.edit("screen_chr_data(1)", xs.SCREEN_CHR_DATA + 2, (v & 0xF0) | ((v + 1) & 0x0F))

        # Sprite mode, then place sprite 0 on screen 0 with a click.
        editor.press("space")
        x = next(x for x in range(300, 440) if x - 184 != s.byte(xs.SPRITE_XS))
        y = next(y for y in range(300, 470) if y - 220 != s.byte(xs.SPRITE_YS))
        editor.click(x, y)
        s.edit("sprite_xs(0)", xs.SPRITE_XS, x - 184)
        s.edit("sprite_ys(0)", xs.SPRITE_YS, y - 220)
        if s.byte(xs.SPRITE_SCREENS) != 0:
            s.edit("sprite_screens(0)", xs.SPRITE_SCREENS, 0)

        editor.press("F5")
        s.check_file(scratch("megaman3.nes"))
        self.assertEqual(backups(scratch), [original])
        backup = scratch(BACKUPS, os.listdir(scratch(BACKUPS))[0])
        before = os.stat(backup)

        # A second save in the same run leaves the backup alone.
        editor.press("4")
        s.edit("sprite_xs(0) again", xs.SPRITE_XS, s.byte(xs.SPRITE_XS) + 1)
        editor.press("F5")
        s.check_file(scratch("megaman3.nes"))
        after = os.stat(backup)
        self.assertEqual((after.st_ino, after.st_mtime_ns, after.st_size),
                         (before.st_ino, before.st_mtime_ns, before.st_size))
        self.assertEqual(backups(scratch), [original])

        status, out, err = editor.quit()
        self.assertEqual((status, out), (0, b""), err)
        # Each save is told on the error output, the first with its backup.
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertRegex(lines[0], FIRST_SAVE)
        self.assertTrue(lines[0].endswith(b"megaman3.nes.backups/" + os.listdir(scratch(BACKUPS))[0].encode() + b")"))
        self.assertEqual(lines[1], b"saved megaman3.nes")
        s.check_file(scratch("megaman3.nes"))
        self.assertEqual(sorted(os.listdir(scratch.path)),
                         ["cursor.pcx", "megaman3.nes", BACKUPS])
        note("session: %d bytes edited and saved where expected" % len(s.named))

    def test_f4_discards_edits(self):
        scratch, original = self.folder()
        editor = self.start_ready(scratch)
        editor.click(290 + 8, 106 + 8)         # palette_sets(0) up
        editor.press("4")                      # sprite_xs(0) up
        editor.click(140, 76)                  # screen_direction(0) up
        editor.press("F4")
        editor.press("F5")
        self.assertEqual(xs.read(scratch("megaman3.nes")), original)
        self.assertEqual(backups(scratch), [original])
        # Input still reaches the image after the reload.
        editor.press("4")
        self.assertTrue(editor.running())
        editor.press("F5")
        self.assert_quits_cleanly(editor)
        expected = bytearray(original)
        expected[PRG + xs.SPRITE_XS] = (expected[PRG + xs.SPRITE_XS] + 1) & 0xFF
        self.assertEqual(xs.read(scratch("megaman3.nes")), bytes(expected))


class FailingFileCommands(EditorTest):

    def break_image_by_directory(self, scratch):
        os.remove(scratch("megaman3.nes"))
        os.mkdir(scratch("megaman3.nes"))

    def break_image_by_removal(self, scratch):
        os.remove(scratch("megaman3.nes"))

    def break_image_by_fifo(self, scratch):
        os.remove(scratch("megaman3.nes"))
        os.mkfifo(scratch("megaman3.nes"))

    def test_failing_save_or_reload_ends_with_message_and_rescues_edits(self):
        cases = [
            ("F5 onto a directory, edited", self.break_image_by_directory, True, "F5", SAVE_FAILED),
            ("F5 onto a directory, unedited", self.break_image_by_directory, False, "F5", SAVE_FAILED),
            ("F4 of a removed image, edited", self.break_image_by_removal, True, "F4", LOAD_FAILED),
            ("F4 of a removed image, unedited", self.break_image_by_removal, False, "F4", LOAD_FAILED),
            ("F5 onto a FIFO, edited", self.break_image_by_fifo, True, "F5", SAVE_FAILED),
            ("F4 of a FIFO, edited", self.break_image_by_fifo, True, "F4", LOAD_FAILED),
        ]
        for name, break_image, edited, key, message in cases:
            with self.subTest(name):
                scratch, original = self.folder()
                editor = self.start_ready(scratch)
                expected = bytearray(original)
                if edited:
                    editor.press("6")          # sprite_ys(0) up
                    expected[PRG + xs.SPRITE_YS] = (expected[PRG + xs.SPRITE_YS] + 1) & 0xFF
                break_image(scratch)
                editor.press(key)
                status, out, err = editor.finish()
                self.assertEqual((status, out), (1, message), err)
                self.assertFalse([n for n in os.listdir(scratch.path) if ".saving" in n])
                rescue = scratch("megaman3.nes.rescue")
                if edited:
                    self.assertEqual(xs.read(rescue), bytes(expected))
                    self.assertIn(b"megaman3.nes.rescue", err)
                else:
                    self.assertFalse(os.path.exists(rescue))

    def test_full_disk_save_fails_cleanly(self):
        scratch, original = self.folder()
        limit = 100000

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        editor = self.start_ready(scratch, preexec_fn=limit_file_size)
        editor.press("6")
        editor.press("F5")
        status, out, err = editor.finish()
        self.assertNotEqual(status, -signal.SIGXFSZ, "killed by SIGXFSZ")
        self.assertEqual((status, out), (1, SAVE_FAILED), err)
        self.assertEqual(xs.read(scratch("megaman3.nes")), original)
        # No partial file of any kind is left behind, and no empty backups folder.
        self.assertEqual(sorted(os.listdir(scratch.path)), ["cursor.pcx", "megaman3.nes"])
        self.assertIn(NO_BACKUP, err)
        note("full disk: stderr %r" % err)

    def test_copy_outside_the_backups_folder_outlasts_a_kill_and_is_named_at_the_next_start(self):
        if not os.environ.get("QUORVIK_FAULTS_LIBRARY"):
            self.skipTest("needs the fault injection library")
        scratch, original = self.folder()
        # A second name makes F5 rewrite the image in place; a file in the way
        # of the backups folder sends the copy made first to the home folder.
        os.link(scratch("megaman3.nes"), scratch("other-name.nes"))
        open(scratch(BACKUPS), "wb").close()
        shutil.rmtree(self.copy_folder(), ignore_errors=True)
        # The editor stops itself at the rewrite's flush, and is killed there.
        editor = self.start_ready(scratch, env=self.editor_env(faults="fsync:STOP:=megaman3.nes"))
        editor.press("6")
        editor.press("F5")
        deadline = time.time() + 10
        while time.time() < deadline and process_state(editor.proc.pid) != "T":
            time.sleep(0.01)
        self.assertEqual(process_state(editor.proc.pid), "T", "the save did not reach the rewrite")
        self.assertEqual(editor.kill()[0], -signal.SIGKILL)
        copies = os.listdir(self.copy_folder())
        self.assertEqual(len(copies), 1, copies)
        self.assertTrue(copies[0].startswith("megaman3.nes.before-save.20"), copies)
        copy = os.path.join(self.copy_folder(), copies[0])
        self.assertEqual(xs.read(copy), original)
        self.assertEqual(os.stat(self.copy_folder()).st_mode & 0o777, 0o700)

        status, out, err = self.start_ready(scratch).quit()
        self.assertEqual((status, out), (0, b""), err)
        self.assertIn(("%s holds megaman3.nes as it stood before a save that did not finish" % copy).encode(), err)
        note("kill during a rewrite whose copy is in the home folder: stderr at the next start %r" % err)

    def test_write_protected_image_is_not_saved(self):
        # Root may open any file for writing: the editor runs as nobody.
        if os.geteuid() != 0:
            self.skipTest("needs root to start the editor as another user")
        scratch, original = self.folder()
        image = scratch("megaman3.nes")
        os.chmod(scratch.path, 0o755)
        for path in (scratch.path, image, scratch("cursor.pcx")):
            os.chown(path, NOBODY, NOBODY)
        os.chmod(image, 0o444)
        editor = self.start_ready(scratch, preexec_fn=as_nobody)
        editor.press("6")          # sprite_ys(0) up
        expected = bytearray(original)
        expected[PRG + xs.SPRITE_YS] = (expected[PRG + xs.SPRITE_YS] + 1) & 0xFF
        editor.press("F5")
        status, out, err = editor.finish()
        self.assertEqual((status, out), (1, SAVE_FAILED), err)
        self.assertEqual(xs.read(image), original)
        self.assertEqual(os.stat(image).st_mode & 0o777, 0o444)
        # Nothing is written but the rescue of the edit.
        self.assertEqual(sorted(os.listdir(scratch.path)),
                         ["cursor.pcx", "megaman3.nes", "megaman3.nes.rescue"])
        self.assertEqual(xs.read(scratch("megaman3.nes.rescue")), bytes(expected))
        self.assertIn(CANNOT_SAVE + b": it is read-only", err)
        note("write-protected image: stderr %r" % err)

    def test_start_says_when_f5_will_not_be_able_to_save(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to start the editor as another user")
        # The image's owner and mode, and what the line at start says.
        cases = [
            ("read-only", NOBODY, 0o444, CANNOT_SAVE + b": it is read-only"),
            ("another user's", 0, 0o644, CANNOT_SAVE + b": it is another user's"),
            ("writable", NOBODY, 0o644, None),
        ]
        for name, owner, mode, said in cases:
            with self.subTest(name):
                scratch, _ = self.folder()
                os.chmod(scratch.path, 0o755)
                for path in (scratch.path, scratch("cursor.pcx")):
                    os.chown(path, NOBODY, NOBODY)
                os.chown(scratch("megaman3.nes"), owner, owner)
                os.chmod(scratch("megaman3.nes"), mode)
                status, out, err = self.start_ready(scratch, preexec_fn=as_nobody).quit()
                self.assertEqual((status, out), (0, b""), err)
                if said:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith(said), err)
                else:
                    self.assertEqual(err, b"")


class KillDuringSave(EditorTest):

    ROUNDS = 40
    TIME_BUDGET = 150       # seconds per way; the rounds stop early past it

    @staticmethod
    def is_temporary(name):
        return name.startswith("megaman3.nes.saving")

    @staticmethod
    def is_copy(name):
        return name.startswith("megaman3.nes.before-save")

    def save_under_way(self, scratch, editor):
        """A temporary of this editor's (killed runs leave theirs) or a copy."""
        names = os.listdir(scratch.path)
        if BACKUPS in names:
            names += os.listdir(scratch(BACKUPS))
        own = ".%d-" % editor.proc.pid
        return any((self.is_temporary(n) and own in n) or self.is_copy(n) for n in names)

    def wait_for_a_save(self, scratch, editor, timeout):
        """Returns as soon as a save's temporary file (the backup's, the
        image's or a copy's) shows, or at timeout."""
        deadline = time.time() + timeout
        while time.time() < deadline and not self.save_under_way(scratch, editor):
            pass

    @staticmethod
    def changed_at_both_ends(data):
        changed = bytearray(data)
        for i in [*range(16, 4096), *range(len(data) - 4096, len(data))]:
            changed[i] ^= 0x5A
        return bytes(changed)

    def copies_in_home(self):
        """Whole before-save copies in the home folder (not temporaries)."""
        folder = self.copy_folder()
        names = os.listdir(folder) if os.path.isdir(folder) else []
        return {os.path.join(folder, n) for n in names if self.is_copy(n) and not self.is_temporary_copy(n)}

    @staticmethod
    def is_temporary_copy(name):
        return name.startswith("megaman3.nes.before-save.saving")

    def kill_rounds(self, in_place):
        """Kills the editor in bursts of F5. A save by rename leaves the image
        whole, old or new; a rewrite in place (a second hard link) may leave
        it torn, but then a whole copy of its last saved state is on disk,
        from which it is put back as README.TXT says. Returns the figures."""
        scratch, original = self.folder()
        rng = random.Random(20261212 + in_place)
        path = scratch("megaman3.nes")
        if in_place:
            os.link(path, scratch("other-name.nes"))
        copies_before = self.copies_in_home()
        old = original
        seen = {original}
        # A slow disk (the fault injection library, where built) widens the
        # moment of every write, the rewrite in place's included.
        env = None
        if os.environ.get("QUORVIK_FAULTS_LIBRARY"):
            env = self.editor_env(faults="write:SLOW:megaman3.nes")
        rounds = changed = interrupted = interrupted_backups = torn = torn_later = lost = 0
        started = time.time()
        while rounds < self.ROUNDS and time.time() - started < self.TIME_BUDGET:
            rounds += 1
            editor = self.start_ready(scratch, env=env)
            new = bytearray(old)
            new[PRG + xs.SPRITE_XS] = (new[PRG + xs.SPRITE_XS] + 1) & 0xFF
            new = bytes(new)
            editor.press("4")
            if in_place:
                # Half the rounds let the run's first save end first, so that
                # the kill falls in a later save, whose copy is not the backup.
                if rounds % 4 >= 2:
                    editor.press("F5")
                    deadline = time.time() + 10
                    while xs.read(path) != new and time.time() < deadline:
                        time.sleep(0.01)
                    self.assertEqual(xs.read(path), new, "round %d: the first save did not end" % rounds)
                    # No other save (one press may give two) may be under way
                    # while the file is changed: half a second without one.
                    quiet_since = time.time()
                    while time.time() < deadline and time.time() - quiet_since < 0.5:
                        if self.save_under_way(scratch, editor):
                            quiet_since = time.time()
                        time.sleep(0.01)
                    seen.add(new)
                # The file is changed on disk behind the editor's back at both
                # ends, so that the next save's old and new bytes differ there
                # and a rewrite cut short shows as a torn file.
                old = self.changed_at_both_ends(xs.read(path))
                with open(path, "r+b") as image:
                    image.write(old)
                seen.add(old)
            presses = []
            for _ in range(60):
                presses += ["keydown", "--delay", 0, "F5", "sleep", 0.005, "keyup", "--delay", 0, "F5",
                            "sleep", 0.005]
            burst = subprocess.Popen(["xdotool", *map(str, presses)], env=self.server.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
            # Half the rounds kill at a random moment of the burst, half just
            # as a save has begun, when a temporary file or a copy is there.
            if rounds % 2:
                time.sleep(rng.uniform(0.0, 0.8))
            else:
                self.wait_for_a_save(scratch, editor, 2.0)
                time.sleep(rng.uniform(0.0, 0.004))
            status, _, _ = editor.kill()
            xs.kill_group(burst)
            self.server.xdotool("keyup", "F5")
            self.assertEqual(status, -signal.SIGKILL, "round %d: the editor ended by itself" % rounds)

            self.assertTrue(os.path.isfile(path), "round %d: megaman3.nes is gone" % rounds)
            names = set(os.listdir(scratch.path))
            strays = {n for n in names if self.is_temporary(n)}
            self.assertLessEqual(names - strays, {"megaman3.nes", "cursor.pcx", BACKUPS, "other-name.nes"},
                                 "round %d" % rounds)
            if in_place:
                self.assertEqual(os.stat(path).st_ino, os.stat(scratch("other-name.nes")).st_ino)
            # A backup or copy under its final name is always whole: one of
            # the images the file has held. Only a temporary may be partial.
            backup_names = set(os.listdir(scratch(BACKUPS))) if BACKUPS in names else set()
            backup_strays = {n for n in backup_names if self.is_temporary(n)}
            copies = {scratch(BACKUPS, n) for n in backup_names if self.is_copy(n)}
            copies |= self.copies_in_home() - copies_before
            for name in backup_names - backup_strays:
                self.assertTrue(BACKUP_NAME.match(name) or self.is_copy(name), "round %d: %s" % (rounds, name))
                self.assertTrue(xs.read(scratch(BACKUPS, name)) in seen | {new},
                                "round %d: %s is not an image the file held" % (rounds, name))
            now = xs.read(path)
            if now not in (old, new):
                self.assertTrue(in_place, "round %d: the image is neither old nor new" % rounds)
                torn += 1
                # At a run's first save the copy is its backup, under a
                # before-save name too; later, a before-save copy of its own.
                kept = copies | {scratch(BACKUPS, n) for n in backup_names if BACKUP_NAME.match(n)}
                whole = [c for c in sorted(kept) if xs.read(c) == old]
                torn_later += any(self.is_copy(os.path.basename(c)) for c in whole)
                if not whole:
                    lost += 1
                    note("round %d: the last saved state is nowhere; kept: %s" % (rounds, sorted(kept)))
                # The recovery README.TXT gives: the copy's bytes back into
                # the image file (so the other name sees them too).
                with open(path, "r+b") as image:
                    image.write(old)
                    image.truncate()
                now = old
            # The user, having checked, removes the copies of unfinished saves.
            for copy in copies:
                os.remove(copy)
            changed += now == new
            interrupted += bool(strays)
            interrupted_backups += bool(backup_strays)
            old = now
            seen.add(now)
        kept = len([n for n in os.listdir(scratch(BACKUPS)) if BACKUP_NAME.match(n)])
        note("kill during save %s%s: %d rounds in %.0f s, %d saved the edit, %d left the image's temporary,"
             " %d a temporary in the backups folder; %d backups kept; %d left the image torn (%d in a"
             " later save, its copy a before-save one), %d lost the last saved state"
             % ("in place" if in_place else "by rename", ", slow disk" if env else "", rounds,
                time.time() - started, changed,
                interrupted, interrupted_backups, kept, torn, torn_later, lost))
        self.assertGreater(changed, 0, "no round got as far as saving")
        self.assertEqual(lost, 0, "rounds that lost the last saved state")

    def test_image_is_always_whole_old_or_new(self):
        self.kill_rounds(in_place=False)

    def test_rewrite_in_place_never_loses_the_last_saved_state(self):
        self.kill_rounds(in_place=True)


def pcx_header(width, height, planes=3, bits=8, xmin=0, ymin=0, xmax=None, ymax=None):
    xmax = width - 1 if xmax is None else xmax
    ymax = height - 1 if ymax is None else ymax
    return struct.pack("<4B6H48s2B4H54s", 10, 5, 1, bits, xmin, ymin, xmax, ymax, 72, 72,
                          bytes(48), 0, planes, width + (width & 1), 1, 0, 0, bytes(54))


def broken_cursors():
    good = xs.arrow_cursor()
    grey = lambda x, y: (90, 90, 90)
    return [
        ("empty", b""),
        ("header only", good[:128]),
        ("truncated in the pixel data", good[:128 + (len(good) - 128) // 3]),
        ("short header", good[:60]),
        ("garbage", random.Random(7).randbytes(3000)),
        ("stated 65535 x 65535 (width 65536)", xs.pcx24(16, 16, grey, stated_size=(65535, 65535))),
        ("stated 65534 x 65534", xs.pcx24(16, 16, grey, stated_size=(65534, 65534))),
        ("stated 4096 x 4096", xs.pcx24(16, 16, grey, stated_size=(4095, 4095))),
        ("xmin above xmax", pcx_header(16, 16, xmin=200, xmax=10) + good[128:]),
        ("4 bits per plane", pcx_header(16, 16, bits=4) + good[128:]),
        ("1 x 1", xs.pcx24(1, 1, lambda x, y: (255, 255, 0))),
    ]


class BadFiles(EditorTest):

    def test_images_of_the_wrong_length_load_and_save_whole(self):
        _, reference = self.folder()
        cases = [0, 1, IMAGE_SIZE - 1, IMAGE_SIZE + 1]
        for length in cases:
            with self.subTest(length=length):
                scratch, _ = self.folder()
                data = (reference + b"\x5a")[:length]
                xs.write(scratch("megaman3.nes"), data)
                editor = self.start_ready(scratch)
                editor.press("F5")
                self.assert_quits_cleanly(editor)
                saved = xs.read(scratch("megaman3.nes"))
                self.assertEqual(len(saved), IMAGE_SIZE)
                kept = min(length, IMAGE_SIZE)
                # The image is zero where a short file does not reach.
                self.assertEqual(saved, data[:kept] + bytes(IMAGE_SIZE - kept))
                self.assertEqual(backups(scratch), [data])
                note("image of %d bytes: runs, saved as %d bytes" % (length, len(saved)))

    def test_directory_named_like_the_image(self):
        scratch, _ = self.folder(image=False)
        os.mkdir(scratch("megaman3.nes"))
        self.assert_fatal(self.start(scratch).finish(), NOT_FOUND)

    def test_fifo_named_like_the_image_ends_at_once(self):
        scratch, _ = self.folder(image=False)
        os.mkfifo(scratch("megaman3.nes"))
        started = time.time()
        self.assert_fatal(self.start(scratch).finish(timeout=20), NOT_FOUND)
        note("FIFO as the image: ended after %.1f s" % (time.time() - started))

    def test_broken_cursors_refuse_or_run_never_crash(self):
        outcomes = []
        for name, data in broken_cursors() + [("a directory", None)]:
            with self.subTest(name):
                scratch, _ = self.folder()
                os.remove(scratch("cursor.pcx"))
                if data is None:
                    os.mkdir(scratch("cursor.pcx"))
                else:
                    xs.write(scratch("cursor.pcx"), data)
                editor = self.start(scratch)
                try:
                    ready = editor.wait_ready(timeout=20)
                except AssertionError:
                    editor.kill()
                    outcomes.append("%s: hangs (no frame, no exit)" % name)
                    self.fail("%s: the editor neither ran nor ended" % name)
                if ready:
                    status, out, _ = editor.quit()
                    outcomes.append("%s: runs, Escape gives %d" % (name, status))
                    self.assertEqual((status, out), (0, b""))
                else:
                    status, out, _ = editor.finish()
                    outcomes.append("%s: status %d, %r" % (name, status, out))
                    self.assertEqual((status, out), (1, CURSOR_FAILED))
        note("broken cursors:\n  " + "\n  ".join(outcomes))


QUORVIK_TOOL = os.environ.get("QUORVIK_TOOL", "quorvik-tool")
CHR_PAGE_18 = 0x40010 + 18 * 0x1000     # level 0's window, the tile sheet at start


def png_palette(path):
    """The PLTE entries of a PNG as (r, g, b) tuples."""
    data, i = xs.read(path), 8
    while i < len(data):
        size, kind = struct.unpack(">I4s", data[i:i + 8])
        if kind == b"PLTE":
            body = data[i + 8:i + 8 + size]
            return [tuple(body[k:k + 3]) for k in range(0, size, 3)]
        i += 12 + size
    raise ValueError("no palette in " + path)


def tile_value(image, x, y):
    """Pixel value of (x, y) in the page at CHR_PAGE_18, 16 tiles to a row."""
    t = y // 8 * 16 + x // 8
    lo, hi = image[CHR_PAGE_18 + 16 * t + y % 8], image[CHR_PAGE_18 + 16 * t + 8 + y % 8]
    return 2 * (hi >> (7 - x % 8) & 1) + (lo >> (7 - x % 8) & 1)


def set_tile_value(image, x, y, v):
    t = y // 8 * 16 + x // 8
    bit = 1 << (7 - x % 8)
    for plane in (0, 1):
        at = CHR_PAGE_18 + 16 * t + 8 * plane + y % 8
        image[at] = image[at] | bit if v >> plane & 1 else image[at] & ~bit


class DrawnTiles(EditorTest):
    """A page exported by quorvik-tool, drawn on with ImageMagick, imported,
    and shown by the editor's tile sheet."""

    POINTS = [(0, 0), (7, 7), (8, 0), (64, 37), (127, 127), (100, 3)]

    def test_pixels_drawn_in_a_paint_program_show_on_the_tile_sheet(self):
        for fmt in ("PNG8", "PNG24"):
            with self.subTest(fmt):
                scratch, original = self.folder()
                tool = lambda *args: subprocess.run([QUORVIK_TOOL, *args], cwd=scratch.path, timeout=60,
                                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                run = tool("chr", "export", "megaman3.nes", "-o", "page.png")
                self.assertEqual(run.returncode, 0, run.stderr)
                colours = png_palette(scratch("page.png"))
                self.assertEqual(len(set(colours)), 4)
                expected = bytearray(original)
                draw = []
                for x, y in self.POINTS:
                    v = (tile_value(original, x, y) + 1) % 4
                    set_tile_value(expected, x, y, v)
                    draw += ["-fill", "#%02x%02x%02x" % colours[v], "-draw", "point %d,%d" % (x, y)]
                subprocess.run(["convert", scratch("page.png"), *draw, "%s:%s" % (fmt, scratch("drawn.png"))],
                               check=True, timeout=60)
                run = tool("chr", "import", "megaman3.nes", "drawn.png", "-o", "edited.nes")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(xs.read(scratch("edited.nes")), bytes(expected))
                diff = tool("diff", "megaman3.nes", "edited.nes")
                changed = {int(line.split()[0], 16) for line in diff.stdout.decode().splitlines()}
                self.assertEqual(changed, {i for i in range(IMAGE_SIZE) if expected[i] != original[i]})

                os.replace(scratch("edited.nes"), scratch("megaman3.nes"))
                editor = self.start_ready(scratch)
                editor.move(600, 300)
                screen = self.server.grab_settled()
                # The tile sheet draws tile t at (8 * (t % 16) + 1, 8 * (t // 16) + 1)
                # in subpalette 0 of palette set 0, the exported colours; a
                # 16-bit display rounds each channel by a few steps.
                for x, y in self.POINTS:
                    want = colours[tile_value(expected, x, y)]
                    got = screen.pixel(x + 1, y + 1)
                    self.assertTrue(all(abs(a - b) <= 8 for a, b in zip(got, want)),
                                    "(%d, %d): %r on screen, %r drawn" % (x, y, got, want))
                    old = colours[tile_value(original, x, y)]
                    self.assertFalse(all(abs(a - b) <= 8 for a, b in zip(got, old)), (x, y))
                self.assert_quits_cleanly(editor)


if __name__ == "__main__":
    unittest.main()


QUORVIK_TOOL = os.environ.get("QUORVIK_TOOL", "quorvik-tool")


class TiledImport(EditorTest):
    """A level edited in its exported map and imported: the editor started
    on the result shows the edits, as quorvik-tool map draws them."""

    TOLERANCE = 8   # the display's colour depth, as for the snapshot

    def tool(self, scratch, *args):
        result = subprocess.run([QUORVIK_TOOL, *args], cwd=scratch.path, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_editor_shows_a_cell_and_a_sprite_added_in_the_map(self):
        scratch, _ = self.folder()
        os.mkdir(scratch("tiled"))
        self.tool(scratch, "export", "megaman3.nes", "0", "-o", "tiled")
        text = xs.read(scratch("tiled", "level-00.tmx")).decode()
        # Row 0, column 0 of position 0's layout: another structure, on every
        # position that shows that layout.
        layouts = [int(v) for v in re.findall(r'name="layout" type="int" value="(\d+)"', text)]
        start = text.index('<data encoding="csv">') + len('<data encoding="csv">')
        end = text.index("</data>")
        cells = [int(v) for v in text[start:end].replace("\n", "").split(",")]
        new_gid = cells[0] % 256 + 1
        for p, layout in enumerate(layouts):
            if layout == layouts[0]:
                cells[p * 8] = new_gid
        rows = [",".join(str(c) for c in cells[r * 512:(r + 1) * 512]) for r in range(8)]
        text = text[:start] + "\n" + ",\n".join(rows) + "\n" + text[end:]
        # A new sprite of type 0x5a on screen 0, column 100, row 60.
        text = text.replace(" </objectgroup>\n</map>",
                            '  <object id="900" x="100" y="60"><properties><property name="type" '
                            'type="int" value="90"/></properties><point/></object>\n'
                            " </objectgroup>\n</map>")
        xs.write(scratch("tiled", "edited.tmx"), text.encode())
        self.tool(scratch, "import", "megaman3.nes", "tiled/edited.tmx", "-o", "edited.nes")
        self.tool(scratch, "map", "megaman3.nes", "0", "-o", "before.png", "--sprites", "--columns", "8")
        self.tool(scratch, "map", "edited.nes", "0", "-o", "after.png", "--sprites", "--columns", "8")
        os.replace(scratch("edited.nes"), scratch("megaman3.nes"))

        editor = self.start_ready(scratch)
        # The pointer starts in the middle of the map view: it is moved off
        # and the view grabbed only once the editor has drawn it elsewhere (a
        # move made while the editor is still starting can go unseen).
        start = self.server.grab_settled()
        plain = start
        for _ in range(3):
            editor.move(630, 10)
            plain = self.server.grab_changed(start, timeout=3)
            if plain is not start:
                break
        editor.press("space")   # sprite mode: the labels of position 0's sprites
        screen = self.server.grab_changed(plain)
        before, after = xs.picture_of_file(scratch("before.png")), xs.picture_of_file(scratch("after.png"))
        # The current screen is drawn at (192, 220); its red outline covers
        # column 0 and the row below it.
        worst, changed = 0, 0
        for y in range(256):
            for x in range(1, 256):
                shown, wanted = screen.pixel(192 + x, 220 + y), after.pixel(x, y)
                worst = max(worst, max(abs(a - b) for a, b in zip(shown, wanted)))
                changed += before.pixel(x, y) != wanted
        self.assertLessEqual(worst, self.TOLERANCE, "the map view is not the imported screen")
        self.assertGreater(changed, 100, "the edits changed nothing on position 0")
        note("imported cell and sprite shown; %d pixels of position 0 changed" % changed)
        self.assert_quits_cleanly(editor)
