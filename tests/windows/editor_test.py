"""quorvik.exe under Wine against the Linux build's quorvik, both driven by
real X input: the same editing steps give the same frames, pixel for pixel
up to the rounding of 15- and 16-bit colour, and the same files; and the save
keeps its promises with Windows' means (a read-only image, a second name, a
backup per run, a failing rewrite put back).

Wine draws the editor's 640x480 window on a larger screen (a window of the
screen's own size fails), so the Windows side works in the window's own
coordinates: WineWindow moves the pointer relative to it and crops grabs to
it. Keys and buttons are held long enough for the library's polling under
Wine to see them (xsession's HOLD).

Environment: QUORVIK, QUORVIK_TOOL, MAKE_DEMO (the Linux build), WINDOWS_STAGE
(the unpacked zip), WINE_PREFIX_DIR, QUORVIK_FAULTS_LIBRARY.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import xsession as xs  # noqa: E402

STAGE = os.environ.get("WINDOWS_STAGE", "")
PREFIX = os.environ.get("WINE_PREFIX_DIR", "")
TOOL = os.environ.get("QUORVIK_TOOL", "quorvik-tool")
FAULTS = os.environ.get("QUORVIK_FAULTS_LIBRARY", "")
WINE = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
IMAGE = "megaman3.nes"
BACKUPS = "megaman3.nes.backups"
TOLERANCE = 8       # per channel: 15-bit colour against 16-bit rounding
WINE_CATCH_UP = 10  # seconds for the Wine editor's frame to show a step
KEY_HOLD = 0.06     # a quick key press: under Wine a key held longer may be seen twice
BUTTON_HOLD = 0.3   # a button is read once a frame: held over several, on a busy machine too

TILE = 37
BLOCK_QUADRANT = (76, 140)
SPRITE_AT = (300, 400)

# The editing steps of the Linux system test, each an action list, whether
# it changes the frame (then each side's frame is taken once it has changed)
# and the file it writes (then each side's is waited for: Wine may pass
# input on a few frames later). A frame is compared after each step.
STEPS = [
    ("first frame", [], False, None),
    ("pick a tile", [("click", (8 * (TILE % 16) + 4, 8 * (TILE // 16) + 4))], True, None),
    ("paint a block", [("click", BLOCK_QUADRANT)], True, None),
    ("next level", [("press", "r")], True, None),
    ("next screen", [("press", "Right")], True, None),
    ("sprite mode", [("press", "space")], True, None),
    ("insert a sprite", [("keydown", "Insert"), ("click", SPRITE_AT), ("keyup", "Insert")], True, None),
    ("F5 saves", [("press", "F5")], False, BACKUPS),
    ("F2 snapshot", [("press", "F2")], False, "snapshot.pcx"),
]


def wine_env(display_env):
    return dict(display_env, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def picture(width, height, data):
    return xs.Picture(b"P6\n%d %d\n255\n" % (width, height) + bytes(data))


class WineWindow:
    """The editor's window on a Wine server, in its own coordinates."""

    def __init__(self, server):
        self.server = server
        self.env = wine_env(server.env)
        self.origin = None

    def locate(self):
        out = self.server.xdotool("search", "--onlyvisible", "--name", "Quorvik").stdout.split()
        for window in out:
            geometry = self.server.xdotool("getwindowgeometry", "--shell", window.decode()).stdout.decode()
            fields = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if fields.get("WIDTH") == "640" and fields.get("HEIGHT") == "480":
                self.origin = (int(fields["X"]), int(fields["Y"]))
                self.window = window.decode()
                return True
        return False

    def xdotool(self, *args):
        args = list(args)
        for i, arg in enumerate(args):
            if arg == "mousemove" and self.origin:
                args[i + 1] = int(args[i + 1]) + self.origin[0]
                args[i + 2] = int(args[i + 2]) + self.origin[1]
        return self.server.xdotool(*args)

    def grab(self):
        if not self.origin and not self.locate():
            raise ValueError("no window yet")
        whole = self.server.grab()
        x0, y0 = self.origin
        rows = [whole.data[3 * ((y0 + y) * whole.width + x0):3 * ((y0 + y) * whole.width + x0 + 640)]
                for y in range(480)]
        return picture(640, 480, b"".join(rows))

    grab_settled = xs.XServer.grab_settled
    grab_changed = xs.XServer.grab_changed


def differences(a, b):
    """Pixels whose channels differ by more than the colour rounding, as
    (count, first (x, y, a, b))."""
    count, first = 0, None
    for i in range(0, min(len(a.data), len(b.data)), 3):
        if any(abs(a.data[i + c] - b.data[i + c]) > TOLERANCE for c in range(3)):
            count += 1
            if first is None:
                first = ((i // 3) % a.width, (i // 3) // a.width, tuple(a.data[i:i + 3]), tuple(b.data[i:i + 3]))
    return count, first


def act(editor, step):
    for action in step:
        kind, value = action
        if kind == "click":
            editor.act("mousemove", value[0], value[1], "sleep", xs.PAUSE, "mousedown", 1, "sleep", BUTTON_HOLD,
                       "mouseup", 1)
        elif kind == "press":
            editor.act("keydown", value, "sleep", KEY_HOLD, "keyup", value)
        elif kind == "keydown":
            editor.key_down(value)
        elif kind == "keyup":
            editor.key_up(value)


def catch_up(wine, expected):
    """Wine's frame once it equals expected, or as it stands after a while:
    Wine passes input on through more threads than the Linux library."""
    deadline = time.time() + WINE_CATCH_UP
    shown = wine.server.grab_settled()
    while differences(expected, shown)[0] and time.time() < deadline:
        time.sleep(0.2)
        shown = wine.server.grab_settled()
    return shown


def wait_for(path, timeout=WINE_CATCH_UP):
    deadline = time.time() + timeout
    while not os.path.exists(path) and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(xs.PAUSE)   # and its writing done
    return os.path.exists(path)


def only_backup(folder):
    names = sorted(os.listdir(os.path.join(folder, BACKUPS)))
    return [xs.read(os.path.join(folder, BACKUPS, name)) for name in names]


class WineTest(unittest.TestCase):
    """One Wine server kept running for the class (a launch then costs
    about a second), on a 1024x768 screen at 24 bits."""

    @classmethod
    def setUpClass(cls):
        if not (STAGE and os.path.isfile(os.path.join(STAGE, "quorvik.exe")) and os.path.exists(WINE)):
            raise unittest.SkipTest("no Windows build or no Wine")
        os.makedirs(PREFIX, exist_ok=True)
        cls.wine_server = xs.XServer(depth=24, size="1024x768")
        env = wine_env(cls.wine_server.env)
        subprocess.run([WINESERVER, "-p"], env=env, check=False)
        subprocess.run([WINE, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([WINESERVER, "-k"], env=wine_env(cls.wine_server.env), check=False)
        cls.wine_server.close()

    def scratch(self):
        scratch = xs.Scratch()
        self.addCleanup(scratch.close)
        return scratch

    def wine_init(self, folder):
        """A folder made by quorvik-tool.exe init --demo."""
        result = subprocess.run([WINE, os.path.join(STAGE, "quorvik-tool.exe"), "init", "--demo", folder],
                                env=wine_env(self.wine_server.env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)

    def start_wine(self, folder, preexec_fn=None, env=None):
        window = WineWindow(self.wine_server)
        editor = xs.Editor(window, folder, args=(os.path.join(STAGE, "quorvik.exe"),),
                           env=env or window.env, program=WINE, preexec_fn=preexec_fn)
        self.addCleanup(editor.kill)
        if not editor.wait_ready(timeout=90):
            self.fail("quorvik.exe ended at start-up: %r" % (editor.finish(),))
        # Wine sets the server's key repeat to Windows' own delay, after
        # which a held key would be pressed again: as on the Linux server,
        # a held key is one press.
        subprocess.run(["xset", "r", "off"], env=self.wine_server.env, check=True)
        # The window keeps the keyboard: with no window manager the focus
        # would follow the pointer, and each change of focus makes the
        # library read the keyboard afresh (a held key seen twice).
        self.wine_server.xdotool("search", "--onlyvisible", "--name", "Quorvik", "windowfocus", "--sync")
        return editor


class EditorUnderWine(WineTest):

    def test_editing_steps_give_the_linux_frames_and_files(self):
        linux_server = xs.XServer(depth=24)
        self.addCleanup(linux_server.close)
        scratch = self.scratch()
        linux_folder, wine_folder = scratch("linux"), scratch("wine")
        subprocess.run([TOOL, "init", "--demo", linux_folder], check=True, stdout=subprocess.DEVNULL)
        self.wine_init(wine_folder)
        self.assertEqual(xs.read(os.path.join(linux_folder, IMAGE)), xs.read(os.path.join(wine_folder, IMAGE)))

        # The Linux editor's frames first, then the Wine editor's against
        # them: one editor at a time, as both draw without pause.
        linux = xs.Editor(linux_server, linux_folder)
        self.addCleanup(linux.kill)
        self.assertTrue(linux.wait_ready())
        frames = []
        expected = linux_server.grab_settled()
        for name, step, changes, writes in STEPS:
            act(linux, step)
            if writes:
                self.assertTrue(wait_for(os.path.join(linux_folder, writes)), "%s: no %s" % (name, writes))
            expected = linux_server.grab_changed(expected) if changes else linux_server.grab_settled()
            frames.append(expected)
        status, out, err = linux.quit()
        self.assertEqual((status, out), (0, b""), err)

        wine = self.start_wine(wine_folder)
        shown = wine.server.grab_settled()
        for (name, step, changes, writes), expected in zip(STEPS, frames):
            before = shown
            act(wine, step)
            # Under load Wine can drop an input event whole: a step that left
            # no trace is given again, once, and said. A step seen twice or
            # wrongly still fails.
            if writes and not wait_for(os.path.join(wine_folder, writes)):
                xs_note("%s: the Wine editor wrote no %s; the step is given again" % (name, writes))
                act(wine, step)
                self.assertTrue(wait_for(os.path.join(wine_folder, writes)), "%s: no %s" % (name, writes))
            shown = catch_up(wine, expected)
            if changes and shown.data == before.data:
                xs_note("%s: the Wine editor showed no change; the step is given again" % name)
                act(wine, step)
                shown = catch_up(wine, expected)
            count, first = differences(expected, shown)
            if count and os.environ.get("FRAMES_DIR"):
                for side, frame in (("linux", expected), ("wine", shown)):
                    with open(os.path.join(os.environ["FRAMES_DIR"], "%s-%s.ppm" % (name.replace(" ", "-"), side)),
                              "wb") as f:
                        f.write(b"P6\n640 480\n255\n" + frame.data)
            self.assertEqual(count, 0, "%s: %d pixels differ, the first (x, y, Linux, Wine) %r"
                             % (name, count, first))
            xs_note("%s: frames equal" % name)
        status, out, err = wine.quit()
        self.assertEqual((status, out), (0, b""), err)

        for name in (IMAGE, "snapshot.pcx"):
            self.assertEqual(xs.read(os.path.join(linux_folder, name)), xs.read(os.path.join(wine_folder, name)),
                             name)
        self.assertEqual(only_backup(linux_folder), only_backup(wine_folder))
        self.assertEqual(len(only_backup(wine_folder)), 1)


SAVE_FAILED = b"Failed to save Megaman3.nes"
PRG = 0x10
SPRITE_YS = 0x0D00


class SaveUnderWine(WineTest):
    """The save's promises on Windows. Wine shows a Linux file's write
    permission as the read-only attribute and its link count as
    nNumberOfLinks; security descriptors and streams it does not keep, so
    ReplaceFileW's keeping of them is not seen here."""

    def edited_run(self, folder, env=None):
        """One run that raises sprite_ys(0) by one and saves: (status, out,
        err) and the image it should have saved."""
        editor = self.start_wine(folder, env=env)
        expected = bytearray(xs.read(os.path.join(folder, IMAGE)))
        editor.act("keydown", "6", "sleep", KEY_HOLD, "keyup", "6")
        expected[PRG + SPRITE_YS] = (expected[PRG + SPRITE_YS] + 1) & 0xFF
        deadline = time.time() + WINE_CATCH_UP
        before = xs.read(os.path.join(folder, IMAGE))
        while True:
            editor.act("keydown", "F5", "sleep", KEY_HOLD, "keyup", "F5")
            time.sleep(1)
            if not editor.running() or xs.read(os.path.join(folder, IMAGE)) != before or time.time() > deadline:
                break
        return (editor.finish() if not editor.running() else editor.quit()), bytes(expected)

    def folder(self):
        scratch = self.scratch()
        self.wine_init(scratch("game"))
        return scratch("game")

    def test_saves_keep_their_promises(self):
        # A second name: rewritten in place, both names see the save.
        folder = self.folder()
        image = os.path.join(folder, IMAGE)
        original = xs.read(image)
        os.link(image, os.path.join(folder, "other-name.nes"))
        inode = os.stat(image).st_ino
        (status, out, err), expected = self.edited_run(folder)
        self.assertEqual((status, out), (0, b""), err)
        self.assertEqual(xs.read(image), expected)
        self.assertEqual(os.stat(image).st_ino, inode)
        self.assertEqual(xs.read(os.path.join(folder, "other-name.nes")), expected)
        self.assertEqual(only_backup(folder), [original])
        xs_note("second name: rewritten in place, one backup")

        # One backup per run, and the rename way for a file of one name.
        os.remove(os.path.join(folder, "other-name.nes"))
        (status, out, err), again = self.edited_run(folder)
        self.assertEqual((status, out), (0, b""), err)
        self.assertEqual(xs.read(image), again)
        self.assertNotEqual(os.stat(image).st_ino, inode)
        self.assertEqual(only_backup(folder), [original, expected])
        # The save is told, with its backup's path in Windows' own form.
        backup = sorted(os.listdir(os.path.join(folder, BACKUPS)))[-1]
        self.assertIn(("saved megaman3.nes (backup of it as it was: %s\\%s)" % (BACKUPS, backup)).encode(), err)
        self.assertFalse([n for n in os.listdir(folder) if ".saving" in n])
        xs_note("second run: replaced, a second backup")

        # Read-only: refused, nothing written but the rescue of the edit.
        folder = self.folder()
        image = os.path.join(folder, IMAGE)
        original = xs.read(image)
        os.chmod(image, 0o444)
        (status, out, err), expected = self.edited_run(folder)
        self.assertEqual((status, out), (1, SAVE_FAILED), err)
        self.assertEqual(xs.read(image), original)
        self.assertEqual(xs.read(os.path.join(folder, "megaman3.nes.rescue")), expected)
        # Said at start, before any F5.
        self.assertTrue(err.startswith(b"F5 will not be able to save megaman3.nes: it is read-only"), err)
        xs_note("read-only image: %r" % err)

    def test_failing_rewrite_is_put_back(self):
        if not FAULTS:
            self.skipTest("needs the fault injection library")
        folder = self.folder()
        image = os.path.join(folder, IMAGE)
        original = xs.read(image)
        os.link(image, os.path.join(folder, "other-name.nes"))
        # The first write to the image itself (the rewrite; copies are written
        # under other names) fails; the library stands in for the C
        # library's write under Wine's WriteFile.
        env = dict(wine_env(self.wine_server.env), LD_PRELOAD=FAULTS,
                   QUORVIK_FAULTS="write:EIO:=megaman3.nes:0:1")
        (status, out, err), expected = self.edited_run(folder, env=env)
        self.assertEqual((status, out), (1, SAVE_FAILED), err)
        self.assertEqual(xs.read(image), original)
        self.assertEqual(xs.read(os.path.join(folder, "megaman3.nes.rescue")), expected)
        self.assertIn(b"put back", err)
        xs_note("failing rewrite: %r" % err)


def windows_path(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def ended(proc, timeout):
    try:
        proc.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


class FirstHourUnderWine(WineTest):
    """What a Windows user who double-clicks and types into cmd meets. A
    console of the program's own is started as Explorer starts one (Wine's
    start gives it a new console); Wine draws it as a window on the X
    server, so what it shows is read back as pixels."""

    def popen(self, args, cwd, output=subprocess.PIPE):
        proc = subprocess.Popen([WINE, *args], cwd=cwd, env=wine_env(self.wine_server.env),
                                stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        self.addCleanup(self.stop, proc)
        return proc

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.kill()
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()

    def console_window(self, timeout=WINE_CATCH_UP * 3):
        """The console window's id and whether its first line holds text."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for window in self.wine_server.xdotool("search", "--onlyvisible", "--name", "quorvik").stdout.split():
                geometry = self.wine_server.xdotool("getwindowgeometry", "--shell", window.decode()).stdout.decode()
                fields = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                if fields.get("WIDTH") != "640" and int(fields.get("WIDTH", "0")) > 100:
                    whole = self.wine_server.grab()
                    x0, y0 = int(fields["X"]), int(fields["Y"])
                    text = any(min(whole.pixel(x0 + x, y0 + y)) > 200 for x in range(0, 160) for y in range(2, 14))
                    if text:
                        return window.decode(), fields
            time.sleep(0.3)
        return None, None

    def test_a_console_of_its_own_keeps_the_message_until_a_key(self):
        folder = self.scratch()("empty")
        os.makedirs(folder)
        exe = windows_path(os.path.join(STAGE, "quorvik.exe"))
        # As Explorer starts it: a console of its own. The editor stops at
        # once (no image); its message stays, and so does the editor.
        proc = self.popen(["start", "/wait", exe], folder)
        window, fields = self.console_window()
        self.assertIsNotNone(window, "no console window showing a message")
        self.assertFalse(ended(proc, 5), "the console closed without a key")
        self.wine_server.xdotool("mousemove", int(fields["X"]) + 20, int(fields["Y"]) + 100, "click", 1)
        time.sleep(xs.PAUSE)
        self.wine_server.xdotool("key", "space")
        self.assertTrue(ended(proc, WINE_CATCH_UP * 3), "a key did not close the console")
        self.assertEqual(proc.returncode, 1)
        xs_note("own console: the message stayed until a key, status 1")

        # From cmd, in a console of cmd's, or with the output read by a
        # program: the message and status as ever, and no wait.
        proc = self.popen(["start", "/wait", "cmd", "/c", exe], folder)
        self.assertTrue(ended(proc, 90), "the editor waited in cmd's console")
        self.assertEqual(proc.returncode, 1)
        proc = self.popen(["cmd", "/c", exe], folder)
        out, _ = proc.communicate(timeout=90)
        self.assertEqual((proc.returncode, out), (1, b"megaman3.nes not found"))

    def test_a_double_clicked_tool_says_what_it_is_until_a_key(self):
        folder = self.scratch()("tool")
        os.makedirs(folder)
        exe = windows_path(os.path.join(STAGE, "quorvik-tool.exe"))
        proc = self.popen(["start", "/wait", exe], folder)
        window, fields = self.console_window()
        self.assertIsNotNone(window, "no console window showing a message")
        self.assertFalse(ended(proc, 5), "the console closed without a key")
        self.wine_server.xdotool("mousemove", int(fields["X"]) + 20, int(fields["Y"]) + 100, "click", 1)
        time.sleep(xs.PAUSE)
        self.wine_server.xdotool("key", "space")
        self.assertTrue(ended(proc, WINE_CATCH_UP * 3), "a key did not close the console")
        self.assertEqual(proc.returncode, 2)
        # From cmd: the parser's own answer, and no wait.
        proc = self.popen(["cmd", "/c", exe], folder)
        out, err = proc.communicate(timeout=90)
        self.assertEqual(proc.returncode, 2)
        self.assertNotIn(b"command-line program", out + err)
        xs_note("double-clicked quorvik-tool.exe: its window stayed until a key, status 2")

    def test_names_beyond_ascii_read_right_in_a_console(self):
        # cmd's echo writes to the console in UTF-16; quorvik-tool's first
        # line, the same text, must look the same beside it.
        folder = self.scratch()("console")
        os.makedirs(folder)
        tool = windows_path(os.path.join(STAGE, "quorvik-tool.exe"))
        with open(os.path.join(folder, "names.cmd"), "wb") as batch:
            batch.write(('@echo off\r\necho Niveaux é Ω\\cursor.pcx\r\n"%s" init "Niveaux é Ω" --demo\r\npause\r\n'
                         % tool).encode("cp437"))
        proc = self.popen(["start", "names.cmd"], folder, output=subprocess.DEVNULL)
        self.addCleanup(lambda: subprocess.run([WINE, "taskkill", "/f", "/im", "cmd.exe"], timeout=60,
                                               env=wine_env(self.wine_server.env), capture_output=True))
        self.assertTrue(wait_for(os.path.join(folder, "Niveaux é Ω", IMAGE), 60))
        window = None
        deadline = time.time() + WINE_CATCH_UP * 3
        while not window and time.time() < deadline:
            found = self.wine_server.xdotool("search", "--onlyvisible", "--name", "names.cmd").stdout.split()
            window = found[0].decode() if found else None
            time.sleep(0.3)
        self.assertIsNotNone(window, "no console window")
        time.sleep(2)
        geometry = self.wine_server.xdotool("getwindowgeometry", "--shell", window).stdout.decode()
        fields = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        x0, y0, width = int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]) - 20
        whole = self.wine_server.grab()
        rows = [bytes(whole.data[3 * ((y0 + y) * whole.width + x0):3 * ((y0 + y) * whole.width + x0 + width)])
                for y in range(int(fields["HEIGHT"]))]
        # The lines of text: runs of rows with something drawn in them.
        lines, current = [], []
        for row in rows:
            if any(b > 128 for b in row):
                current.append(row)
            elif current:
                lines.append(current)
                current = []
        self.assertGreaterEqual(len(lines), 2, "the console shows fewer than two lines")
        self.assertTrue(lines[0] == lines[1], "quorvik-tool's line looks otherwise than cmd's echo of it")
        self.assertTrue(ended(proc, 60))

    def wait_for_editor(self):
        window = WineWindow(self.wine_server)
        deadline = time.time() + 90
        while time.time() < deadline:
            try:
                if window.locate() and xs.shows_editor_frame(window.grab()):
                    return window
            except (subprocess.SubprocessError, ValueError):
                pass
            time.sleep(0.3)
        return None

    def escape(self, window):
        # A console window beside it bears the name too: the editor's own.
        subprocess.run(["xset", "r", "off"], env=self.wine_server.env, check=True)
        self.wine_server.xdotool("windowfocus", "--sync", window.window)
        time.sleep(xs.PAUSE)
        # Escape, once more now and then: Wine may drop a key press whole.
        deadline = time.time() + WINE_CATCH_UP * 3
        while window.locate() and time.time() < deadline:
            window.xdotool("keydown", "Escape", "sleep", xs.HOLD, "keyup", "Escape")
            time.sleep(2)
        self.assertFalse(window.locate(), "the editor did not end on Escape")

    def test_init_line_and_launcher_start_the_editor_in_the_new_folder(self):
        # The programs in a folder named beyond ASCII, the new folder on
        # another drive (Y:) with a space and non-ASCII letters, started
        # from Z:, whose current folder holds no image.
        scratch = self.scratch()
        programs = scratch("programs é Ω")
        os.makedirs(programs)
        for name in ("quorvik.exe", "quorvik-tool.exe", "cursor.pcx", "README.TXT"):
            shutil.copy(os.path.join(STAGE, name), programs)
        os.makedirs(scratch("drive"))
        os.makedirs(scratch("elsewhere"))
        drive = os.path.join(PREFIX, "dosdevices", "y:")
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(scratch("drive"), drive)
        self.addCleanup(os.remove, drive)
        folder = "Y:\\my level é Ω"
        result = subprocess.run([WINE, os.path.join(programs, "quorvik-tool.exe"), "init", folder, "--demo"],
                                cwd=scratch("elsewhere"), env=wine_env(self.wine_server.env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        editor = windows_path(os.path.join(programs, "quorvik.exe"))
        self.assertEqual(lines[-1], 'cd /d "%s" && "%s"' % (folder, editor))
        self.assertIn(folder + "\\quorvik.cmd", lines)
        self.assertIn(folder + "\\quorvik-tool.cmd", lines)
        launcher = scratch("drive", "my level é Ω", "quorvik.cmd")
        self.assertTrue(xs.read(launcher).startswith(b"@echo off\r\n"))

        # The line as typed into cmd: cmd reads a batch file, as what is
        # typed, in the console's code page (Wine's is 437).
        with open(scratch("elsewhere", "typed.cmd"), "wb") as typed:
            typed.write(("@echo off\r\n" + lines[-1] + "\r\n").encode("cp437"))
        # In the new folder the manual's commands run as written, through
        # quorvik-tool.cmd: the tool lies elsewhere, on no PATH.
        made = scratch("drive", "my level é Ω")
        check = self.popen(["cmd", "/c", "quorvik-tool check megaman3.nes"], made)
        out, err = check.communicate(timeout=120)
        self.assertEqual((check.returncode, out.replace(b"\r\n", b"\n")), (0, b"megaman3.nes: 0 errors, 0 warnings\n"),
                         err)
        # And an example of the zip's README.TXT, each line as cmd takes it.
        manual = xs.read(os.path.join(STAGE, "README.TXT")).decode().split("\r\n")
        at = manual.index("  quorvik-tool map megaman3.nes --all maps")
        for line in manual[at - 1:at + 1]:
            run = self.popen(["cmd", "/c", line.strip()], made)
            out, err = run.communicate(timeout=300)
            self.assertEqual(run.returncode, 0, (line, out, err))
        self.assertEqual(sorted(name for name in os.listdir(made) if not name.endswith((".cmd", ".pcx", ".nes", ".TXT"))),
                         ["maps"])
        self.assertEqual(len([n for n in os.listdir(os.path.join(made, "maps")) if n.endswith(".png")]), 19)
        xs_note("quorvik-tool.cmd ran check, and README.TXT's map example ran as written")

        proc = self.popen(["cmd", "/c", "typed.cmd"], scratch("elsewhere"))
        window = self.wait_for_editor()
        if window is None:
            self.fail("the start line opened no editor: %r" % (proc.poll() is not None and proc.communicate(),))
        self.escape(window)
        self.assertTrue(ended(proc, WINE_CATCH_UP * 3))
        self.assertEqual(proc.returncode, 0, proc.communicate())
        xs_note("start line from Z: opened the editor on %s" % folder)

        # The launcher, as a double-click runs it, from elsewhere.
        # The editor, in a console of its own, outlives cmd and holds its
        # output: nothing is read from it.
        proc = self.popen(["cmd", "/c", folder + "\\quorvik.cmd"], scratch("elsewhere"), output=subprocess.DEVNULL)
        window = self.wait_for_editor()
        self.assertIsNotNone(window, "the launcher opened no editor")
        self.escape(window)
        xs_note("quorvik.cmd opened the editor on %s" % folder)


def xs_note(text):
    print(text, file=sys.stderr, flush=True)


if __name__ == "__main__":
    unittest.main()
