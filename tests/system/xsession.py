"""Running the real editor on a virtual X display and driving it with real X
input: one Xvfb per test class, the editor in a fresh folder, pointer and
keys through xdotool, the screen read back with xwd and ImageMagick.

The editor polls the mouse and keyboard once per frame and never waits
between frames, so every action is followed by a short pause that covers
several frames even on a loaded machine. Xvfb's key auto-repeat is pushed
out to a minute so that a held key is one press, as it is for a person, and
the server does not reset when its last client leaves: a reset drops the
connection of an editor that starts just then.
"""

import os
import random
import select
import signal
import struct
import subprocess
import tempfile
import time

QUORVIK = os.environ.get("QUORVIK", "quorvik")
MAKE_DEMO = os.environ.get("MAKE_DEMO", "make_demo")

IMAGE_SIZE = 0x60010
PRG = 0x10          # file offset of PRG bank 0, the bank of level 0

# Bank offsets of the level tables (file offset = PRG + data_offset + t).
SCREEN_ORDER = 0x0A00
SCREEN_DIRECTION = 0x0A40
SCREEN_CHR_DATA = 0x0A60
SCREEN_PALETTE = 0x0A61
PALETTE_SETS = 0x0A82
SPRITE_SCREENS = 0x0B00
SPRITE_XS = 0x0C00
SPRITE_YS = 0x0D00
SPRITE_TYPES = 0x0E00
SCREEN_LAYOUTS = 0x0F00
STRUCTURE_TABLE = 0x1700
BLOCK_TABLE = 0x1B00
BLOCK_ATTR = 0x1F00

PAUSE = 0.15        # after each action: many frames of the editor's loop
HOLD = 0.12         # how long a key or button is held down


def demo_like_image(seed=3):
    """A deterministic image of the right size whose level banks look like
    level data: palette bytes are NES colours, screens use layouts 0..31 and
    every sprite list holds a few entries and an end marker."""
    rng = random.Random(seed)
    image = bytearray(rng.randbytes(IMAGE_SIZE))
    for bank in range(0, 0x28000, 0x2000):
        base = PRG + bank
        for i in range(80):
            image[base + PALETTE_SETS + i] &= 0x3F
        for p in range(64):
            image[base + SCREEN_ORDER + p] &= 0x1F
        count = 1 + rng.randrange(20)
        screens = sorted(rng.randrange(64) for _ in range(count))
        for k in range(256):
            if k < count:
                entry = (screens[k], rng.randrange(256), rng.randrange(256), rng.randrange(256))
            else:
                entry = (0xFF, 0xFF, 0xFF, 0xFF)
            for table, value in zip((SPRITE_SCREENS, SPRITE_XS, SPRITE_YS, SPRITE_TYPES), entry):
                image[base + table + k] = value
    return bytes(image)


def pcx24(width, height, colour_at, stated_size=None):
    """A 24-bit, three-plane, run-length coded PCX picture. stated_size puts
    other dimensions into the header than the data holds."""
    bytes_per_line = width + (width & 1)
    xmax, ymax = stated_size if stated_size else (width - 1, height - 1)
    header = struct.pack("<4B6H48s2B4H54s", 10, 5, 1, 8, 0, 0, xmax, ymax, 72, 72,
                         bytes(48), 0, 3, bytes_per_line, 1, 0, 0, bytes(54))
    body = bytearray()
    for y in range(height):
        for plane in range(3):
            for x in range(bytes_per_line):
                value = colour_at(x, y)[plane] if x < width else 0
                # A single byte of 0xC0 or more must go out as a run of one.
                if value >= 0xC0:
                    body.append(0xC1)
                body.append(value)
    return header + bytes(body)


def arrow_cursor():
    """16x16 pointer: a yellow triangle on magenta, the library's mask
    colour, so that only the triangle is drawn."""
    return pcx24(16, 16, lambda x, y: (255, 255, 0) if x <= y else (255, 0, 255))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def fixture_image(folder):
    """The project's demo image from make_demo when that tool writes one,
    else the generated image above. Returns the image's bytes."""
    path = os.path.join(folder, "megaman3.nes")
    try:
        subprocess.run([MAKE_DEMO, folder], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    except (OSError, subprocess.SubprocessError):
        pass
    if not (os.path.isfile(path) and os.path.getsize(path) == IMAGE_SIZE):
        write(path, demo_like_image())
    # The cursor is always ours, so that tests know its shape.
    write(os.path.join(folder, "cursor.pcx"), arrow_cursor())
    return read(path)


class Picture:
    """An RGB picture read from a binary PPM."""

    def __init__(self, ppm):
        fields, i = [], 0
        while len(fields) < 4:
            while ppm[i:i + 1].isspace():
                i += 1
            if ppm[i:i + 1] == b"#":
                i = ppm.index(b"\n", i)
                continue
            j = i
            while not ppm[j:j + 1].isspace():
                j += 1
            fields.append(ppm[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[i + 1:i + 1 + 3 * self.width * self.height]
        if len(self.data) != 3 * self.width * self.height:
            raise ValueError("PPM shorter than its header says")

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])


def to_picture(args, data=None):
    """Runs ImageMagick's convert with args ending in ppm:- and parses it."""
    out = subprocess.run(["convert", *args], input=data, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30, check=True).stdout
    return Picture(out)


def picture_of_file(path):
    return to_picture([path, "ppm:-"])


def kill_group(proc):
    """SIGKILL to the process group this harness started proc in."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


class XServer:
    """An Xvfb of 640x480 (or size), by default at 16 bits per pixel, on a
    display number of its own choosing."""

    def __init__(self, depth=16, size="640x480"):
        self.depth_name = "%d-bit server" % depth
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%sx%d" % (size, depth), "-nolisten", "tcp",
             "-noreset", "-ardelay", "60000", "-arinterval", "60000"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(w)
        number = b""
        deadline = time.time() + 30
        try:
            while not number.endswith(b"\n"):
                if not select.select([r], [], [], max(0.0, deadline - time.time()))[0]:
                    raise RuntimeError("Xvfb did not start")
                chunk = os.read(r, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it was ready")
                number += chunk
        except BaseException:
            kill_group(self.proc)
            raise
        finally:
            os.close(r)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        while self.xdotool("getmouselocation").returncode != 0:
            if time.time() > deadline:
                self.close()
                raise RuntimeError("Xvfb does not answer")
            time.sleep(0.1)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)

    def grab(self):
        """The whole screen as the X server holds it."""
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.name],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=30, check=True).stdout
        return to_picture(["xwd:-", "ppm:-"], xwd)

    def grab_settled(self, timeout=10):
        """The screen once two grabs in a row agree: the editor redraws
        continuously, and a single grab right after input can still catch the
        frame before it (an old pointer position and Mouse Location line)."""
        deadline = time.time() + timeout
        last = self.grab()
        while time.time() < deadline:
            time.sleep(0.1)
            picture = self.grab()
            if picture.data == last.data:
                return picture
            last = picture
        return last

    def grab_changed(self, previous, timeout=10):
        """The screen once it differs from previous and has settled: for
        input whose effect must be seen, which the editor takes at its next
        frame after the library's input thread has passed it on."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            picture = self.grab()
            if picture.data != previous.data:
                return self.grab_settled(max(0.1, deadline - time.time()))
            time.sleep(0.05)
        return previous

    def close(self):
        kill_group(self.proc)


# Screen pixels that are white once the editor draws its frames: the top row
# of the "Q" of the title line at (300,0), in the 8x8 font.
def shows_editor_frame(picture):
    return any(min(picture.pixel(x, 1)) > 240 for x in range(300, 308))


class Editor:
    """One run of quorvik in folder on server."""

    def __init__(self, server, folder, args=(), env=None, preexec_fn=None, program=None):
        self.server = server
        self.folder = folder
        self.proc = subprocess.Popen(
            [program or QUORVIK, *args], cwd=folder, env=server.env if env is None else env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=preexec_fn, start_new_session=True)
        self.result = None

    def wait_ready(self, timeout=30):
        """Waits until frames are being shown; False when the editor ended
        first."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                if shows_editor_frame(self.server.grab()):
                    # A few more frames, so that the input devices are live.
                    time.sleep(PAUSE)
                    return True
            except (subprocess.SubprocessError, ValueError):
                pass
            time.sleep(0.05)
        raise AssertionError("the editor showed no frame within %d s" % timeout)

    def running(self):
        return self.proc.poll() is None

    def act(self, *steps):
        """xdotool command chain, then a pause of several frames."""
        self.server.xdotool(*steps)
        time.sleep(PAUSE)

    def move(self, x, y):
        self.act("mousemove", x, y)

    def click(self, x, y, button=1):
        self.act("mousemove", x, y, "sleep", PAUSE, "mousedown", button, "sleep", HOLD,
                 "mouseup", button)

    def press(self, key):
        self.act("keydown", key, "sleep", HOLD, "keyup", key)

    def key_down(self, key):
        self.act("keydown", key)

    def key_up(self, key):
        self.act("keyup", key)

    def finish(self, timeout=30):
        """Waits for the end: (exit status, stdout, stderr). A negative status
        is death by that signal."""
        if self.result is None:
            try:
                out, err = self.proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                kill_group(self.proc)
                raise AssertionError("the editor did not end within %d s" % timeout)
            self.result = (self.proc.returncode, out, err)
        return self.result

    def quit(self):
        self.press("Escape")
        return self.finish()

    def kill(self):
        kill_group(self.proc)
        if self.result is None:
            out, err = self.proc.communicate()
            self.result = (self.proc.returncode, out, err)
        return self.result


class Scratch:
    """A fresh temporary folder, removed with everything in it."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="quorvik-system-")
        self.path = self._dir.name

    def __call__(self, *parts):
        return os.path.join(self.path, *parts)

    def close(self):
        # A test may have replaced files by read-only folders.
        for root, dirs, _ in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        self._dir.cleanup()
