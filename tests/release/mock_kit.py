"""Two small release kits for proving page_test.py: a sound one, which it
must pass, and a broken one, in which it must find every planted fault.

    /usr/bin/python3 mock_kit.py DIR          writes DIR/good and DIR/broken

The pictures are plain PNGs made here (zlib and struct); nothing is copied
from the program's output, so the checker is tried on its own.
"""
import os
import struct
import sys
import zlib

CRC32 = "5E2A9C01"
SHA1 = "3f786850e387550fdab836ed7e6dc881de23001b"


def png(width, height, rgb=(40, 90, 200)):
    """A PNG of one colour: the smallest valid picture of that size."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height, 9))
            + chunk(b"IEND", b""))


STYLE = """
body { font-family: sans-serif; max-width: 1200px; margin: 0 auto; padding: 8px; }
img { max-width: 100%; height: auto; image-rendering: pixelated; }
.sums { font-family: monospace; overflow-wrap: anywhere; }
"""

GOOD = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Mock hack</title><style>{style}</style></head>
<body>
<h1 id="top">Mock hack</h1>
<p class="sums">CRC32 {crc}<br>SHA-1 {sha1}<br>
SHA-256 0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0</p>
<p><a href="mock.bps">mock.bps</a> <a href="mock.ips">mock.ips</a>
<a href="README.txt">README.txt</a> <a href="#top">top</a></p>
<h2>Level 3</h2>
<a href="pictures/level-03.png"><img src="pictures/level-03.png" alt="level 3"></a>
<div style="height: 1500px">A long stretch before the next picture.</div>
<a href="pictures/chr-07.png"><img src="pictures/chr-07.png" alt="CHR page 7" loading="lazy"></a>
<a href="pictures/screens/level-03-screen-02-after.png"><img
 src="pictures/screens/level-03-screen-02-after.png" alt="screen 2 after"></a>
<script>document.getElementById("top").title = "inline script is allowed";</script>
</body></html>
"""

# Each fault is marked by the words page_test.py reports it with.
BROKEN = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Broken hack</title><style>{style}</style>
<script src="https://example.com/lib.js"></script></head>
<body>
<p>CRC32 {crc}</p>
<img src="pictures/missing.png" alt="a picture that is not there">
<a href="pictures/level-03.png"><img src="pictures/level-03.png"></a>
<a href="pictures/wide.png"><img src="pictures/wide.png" style="max-width: none"></a>
<img src="pictures/chr-07.png" alt="no link around it">
<a href="../outside.txt">outside</a> <a href="gone.bps">gone</a>
<a href="http://example.com/">elsewhere</a> <a href="#nowhere">no such anchor</a>
<script>console.error("planted error");</script>
</body></html>
"""


def write_kit(folder, broken=False):
    os.makedirs(os.path.join(folder, "pictures", "screens"), exist_ok=True)
    files = {
        "pictures/level-03.png": png(2048, 240),
        "pictures/chr-07.png": png(128, 128, (200, 60, 60)),
        # Fits 1,280 px; the broken page keeps it from scaling down at 400.
        "pictures/wide.png": png(900, 60, (200, 200, 60)),
        "pictures/screens/level-03-screen-02-after.png": png(256, 240, (60, 160, 60)),
        "mock.bps": b"BPS1",
        "mock.ips": b"PATCHEOF",
        "README.txt": b"Mock hack\r\n",
        "index.html": ((BROKEN if broken else GOOD)
                       .format(style=STYLE, crc=CRC32, sha1=SHA1).encode()),
    }
    if broken:
        # Beside the kit, so that only the rule against leaving it refuses
        # the link to it.
        files["../outside.txt"] = b"not part of the kit\n"
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return folder


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: mock_kit.py DIR")
    write_kit(os.path.join(sys.argv[1], "good"))
    write_kit(os.path.join(sys.argv[1], "broken"), broken=True)
