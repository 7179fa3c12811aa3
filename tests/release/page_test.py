#!/usr/bin/python3
"""The release kit's index.html in a real browser: Debian's chromium,
headless, driven by Selenium through chromedriver, started once for both
window widths.

    page_test.py KIT --crc32 HEX --sha1 HEX [--crc32 HEX --sha1 HEX ...]
                 [--screenshot PNG]
    page_test.py --self-test      the checker against the kits of mock_kit.py
    page_test.py --installed      status 0 when the browser can be driven

It opens KIT/index.html from the file system in a window 1,280 px wide and
then 400 px wide, and at each width finds:
  - every picture loaded (its natural width above 0), and at least one;
    each is first scrolled into view, so one that loads lazily is judged
    loaded too;
  - no error in the browser's console (log level SEVERE: a script's
    console.error or exception, a file that failed to load);
  - every link within the kit resolving: each href, src and srcset of the
    page is relative (or a data: URL or a #fragment), names a file that
    exists inside KIT once resolved (never one reached through .. out of
    it), and each #fragment an id or name of the page; every resource the
    browser fetched is a file of KIT;
  - the page's visible text holding each CRC32 and SHA-1 given, each as one
    unbroken run of hex digits (upper or lower case);
  - no picture wider than the window and no sideways scrolling of the whole
    page (pictures scale down; a long checksum wraps or scrolls in a box of
    its own).
The page's conventions this relies on:
  - each picture is <a href="pictures/....png"><img src="..."></a>: a
    click opens the picture file alone, at its natural size, with no script.
    The link names a PNG of the kit at least as wide as the picture shown;
    the test clicks the picture the 400 px window shrinks most and checks
    that the browser then shows that PNG alone at its natural size.
  - nothing is fetched from elsewhere: no script, style sheet, font or
    picture by URL (an inline <style> or <script> is the page's own).
The browser reaches no network (every host name resolves to nothing), so a
page that reaches out also shows a console error.

With --screenshot, the page at 1,280 px is saved as a PNG: the whole page
where chromium's DevTools allows (cut at 16,384 px), else the window.

Status: 0 passed; 1 failed, with the reasons; 77 when chromium, chromedriver
or Python's selenium module is not installed (ctest's SKIP_RETURN_CODE).
Run it with /usr/bin/python3, where Debian's python3-selenium loads.
Environment: CHROMIUM and CHROMEDRIVER name other binaries.
"""
import argparse
import base64
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import urllib.parse
from pathlib import Path

WIDTHS = (1280, 400)
WINDOW_HEIGHT = 900
SCREENSHOT_HEIGHT_LIMIT = 16384
SKIP = 77

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")

# Flags that run chromium headless as root in a container, with a profile of
# its own and nothing going out: no updates, sync or QUIC, and every host
# name resolving to nothing.
CHROMIUM_FLAGS = (
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
    "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
    "--host-resolver-rules=MAP * ~NOTFOUND",
    "--window-size=%d,%d" % (WIDTHS[0], WINDOW_HEIGHT),
)

# What the page holds, read once per width: its pictures (their natural and
# shown sizes and the link around each), every URL-bearing attribute as
# written and as the browser resolves it, its ids, visible text, widths and
# the resources fetched.
READ_PAGE = r"""
const resolve = (value) => { try { return new URL(value, document.baseURI).href; }
                             catch (e) { return ""; } };
const page = {images: [], links: [], ids: [], text: document.body ? document.body.innerText : "",
              width: document.documentElement.clientWidth,
              scrollWidth: document.documentElement.scrollWidth,
              resources: performance.getEntriesByType("resource").map(e => e.name)};
document.querySelectorAll("img").forEach((img, index) => {
  const box = img.getBoundingClientRect();
  const link = img.closest("a[href]");
  page.images.push({index: index, src: img.getAttribute("src") || "", complete: img.complete,
                    naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight,
                    shownWidth: box.width, right: box.right + window.scrollX,
                    link: link ? link.getAttribute("href") : null,
                    linkResolved: link ? link.href : null});
});
const ATTRIBUTES = [["a", "href"], ["area", "href"], ["link", "href"], ["img", "src"],
  ["img", "srcset"], ["source", "src"], ["source", "srcset"], ["script", "src"],
  ["iframe", "src"], ["embed", "src"], ["object", "data"], ["video", "src"],
  ["video", "poster"], ["audio", "src"], ["track", "src"], ["input", "src"],
  ["form", "action"], ["base", "href"]];
for (const [tag, attribute] of ATTRIBUTES) {
  for (const element of document.querySelectorAll(tag + "[" + attribute + "]")) {
    const value = element.getAttribute(attribute);
    const values = attribute === "srcset"
      ? value.split(",").map(s => s.trim().split(/\s+/)[0]).filter(s => s) : [value];
    for (const v of values) page.links.push({tag: tag, attribute: attribute, value: v, resolved: resolve(v)});
  }
}
document.querySelectorAll("[id], a[name]").forEach(e => page.ids.push(e.id || e.getAttribute("name")));
return page;
"""

# Each picture in view until it has loaded or failed (at most 5 s each), then
# back to the top.
SCROLL_THROUGH = r"""
const done = arguments[arguments.length - 1];
(async () => {
  for (const image of document.images) {
    image.scrollIntoView();
    for (let waited = 0; !image.complete && waited < 5000; waited += 20)
      await new Promise(r => setTimeout(r, 20));
  }
  window.scrollTo(0, 0);
})().then(done, done);
"""


def browser_missing():
    """Why the browser cannot be driven here, or None."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not (os.path.isfile(program) and os.access(program, os.X_OK)):
            return "%s is not installed" % program
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "Python's selenium module does not load in %s" % sys.executable
    return None


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + profile)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER, log_path=os.devnull), options=options)
    driver.set_page_load_timeout(30)
    return driver


def png_size(path):
    """(width, height) from a PNG's IHDR, or None when it is no PNG."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def kit_file(kit, url):
    """The file of KIT that a resolved file: URL names, or the reason it is none."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme != "file":
        return None, "is not a file of the kit"
    path = Path(os.path.realpath(urllib.parse.unquote(parts.path)))
    if path != kit and kit not in path.parents:
        return None, "leaves the kit"
    if not path.is_file():
        return None, "names no file of the kit"
    return path, None


def is_relative(value):
    """A link that stays with the page wherever the kit is moved."""
    if value.startswith(("//", "/", "\\")):
        return False
    return not re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", value)


def check_links(kit, index, page):
    problems = []
    for link in page["links"]:
        where = '%s %s="%s"' % (link["tag"], link["attribute"], link["value"])
        value = link["value"].strip()
        if link["tag"] == "base":
            problems.append("%s: a <base> moves every relative link" % where)
            continue
        if value.lower().startswith("data:"):
            continue
        if not is_relative(value):
            problems.append("%s is not relative: the page must be self-contained" % where)
            continue
        path, reason = kit_file(kit, link["resolved"])
        if reason:
            problems.append("%s %s" % (where, reason))
            continue
        fragment = urllib.parse.urlsplit(link["resolved"]).fragment
        if path == index and fragment and urllib.parse.unquote(fragment) not in page["ids"]:
            problems.append("%s: no such anchor in the page" % where)
    kit_url = kit.as_uri() + "/"
    for resource in page["resources"]:
        if not resource.startswith(kit_url):
            problems.append("the browser fetched %s, which is not in the kit" % resource)
    return problems


def check_pictures(kit, page):
    problems = []
    if not page["images"]:
        problems.append("the page shows no picture")
    width = page["width"]
    for image in page["images"]:
        name = image["src"]
        if not image["complete"] or image["naturalWidth"] <= 0:
            problems.append("picture not loaded: %s" % name)
            continue
        if image["right"] > width + 0.5 or image["shownWidth"] > width + 0.5:
            problems.append("picture %s is shown %d px wide, wider than the %d px window"
                            % (name, image["shownWidth"], width))
        if image["link"] is None:
            problems.append("picture %s has no link around it to open it at full size" % name)
            continue
        target, reason = kit_file(kit, image["linkResolved"])
        if reason:
            problems.append('picture %s links to "%s", which %s' % (name, image["link"], reason))
            continue
        size = png_size(target)
        if size is None:
            problems.append('picture %s links to "%s", which is no PNG' % (name, image["link"]))
        elif size[0] < image["naturalWidth"]:
            problems.append('picture %s links to "%s", narrower (%d px) than the picture (%d px)'
                            % (name, image["link"], size[0], image["naturalWidth"]))
    if page["scrollWidth"] > width:
        problems.append("the page is %d px wide in a %d px window: it scrolls sideways"
                        % (page["scrollWidth"], width))
    return problems


def check_text(page, expected):
    text = page["text"].lower()
    return ["the page's text lacks %s %s" % (label, value)
            for label, value in expected if value.lower() not in text]


def console_errors(driver):
    return ["console: %s" % entry.get("message", entry)
            for entry in driver.get_log("browser") if entry.get("level") == "SEVERE"]


def set_width(driver, width):
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.set_window_size(width, WINDOW_HEIGHT)
    inner = driver.execute_script("return window.innerWidth")
    if inner != width:
        # A window manager or the browser's least window width got in the
        # way: the page's own viewport is set instead.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": WINDOW_HEIGHT, "deviceScaleFactor": 1, "mobile": False})


def load(driver, url):
    """Opens the page and brings every picture into view once, as a reader
    scrolling down would (a loading="lazy" picture loads only then), waiting
    until each has loaded or failed."""
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait
    driver.get_log("browser")  # what an earlier page left
    driver.get(url)
    driver.set_script_timeout(30)
    driver.execute_async_script(SCROLL_THROUGH)
    try:
        WebDriverWait(driver, 15).until(lambda d: d.execute_script(
            "return Array.from(document.images).every(i => i.complete)"))
    except TimeoutException:
        pass  # the pictures still loading are reported as not loaded


def save_screenshot(driver, path, width):
    try:
        metrics = driver.execute_cdp_cmd("Page.getLayoutMetrics", {})
        height = min(math.ceil(metrics["cssContentSize"]["height"]), SCREENSHOT_HEIGHT_LIMIT)
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        data = base64.b64decode(shot["data"])
        kind = "the whole page"
    except Exception as error:  # DevTools unavailable: the window only
        data = driver.get_screenshot_as_png()
        kind = "the window (%s)" % str(error).splitlines()[0]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    size = png_size(path) or (0, 0)
    return "screenshot: %s, %d x %d, %s" % (path, size[0], size[1], kind)


def click_most_shrunk(driver, kit, page, url):
    """Clicks the picture the window shrinks most; the browser must then show
    the linked PNG alone at its natural size."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    linked = [i for i in page["images"] if i["link"] and i["naturalWidth"] > 0
              and kit_file(kit, i["linkResolved"])[1] is None]
    if not linked:
        return [], None
    image = max(linked, key=lambda i: i["naturalWidth"] / max(i["shownWidth"], 1))
    target = kit_file(kit, image["linkResolved"])[0]
    expected = png_size(target)
    element = driver.find_elements(By.TAG_NAME, "img")[image["index"]]
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    problems = []
    try:
        element.click()
        WebDriverWait(driver, 10).until(lambda d: d.current_url != url)
        shown = driver.execute_script(
            "const i = document.images[0];"
            "return [document.contentType, document.images.length,"
            " i ? i.naturalWidth : 0, i ? i.naturalHeight : 0]")
    except Exception as error:
        return ["clicking picture %s opened nothing: %s" % (image["src"], str(error).splitlines()[0])], None
    if driver.current_url != image["linkResolved"]:
        problems.append("clicking picture %s opened %s, not %s"
                        % (image["src"], driver.current_url, image["link"]))
    elif shown[0] != "image/png" or shown[1] != 1 or expected is None or tuple(shown[2:]) != expected:
        problems.append("clicking picture %s did not show %s alone at %s: %s"
                        % (image["src"], image["link"], expected, shown))
    note = "click: %s (shown %d px of %d) opens %s alone, %d x %d" % (
        image["src"], image["shownWidth"], image["naturalWidth"], image["link"], shown[2], shown[3])
    return problems, note


def check_kit(driver, kit, expected, screenshot=None, say=print):
    """Every check at both widths; returns the problems found."""
    kit = Path(os.path.realpath(kit))
    index = kit / "index.html"
    if not index.is_file():
        return ["%s has no index.html" % kit]
    url = index.as_uri()
    problems = []
    say("page: %s" % url)
    for width in WIDTHS:
        set_width(driver, width)
        load(driver, url)
        page = driver.execute_script(READ_PAGE)
        found = (console_errors(driver) + check_pictures(kit, page)
                 + check_links(kit, index, page) + check_text(page, expected))
        say("  %d px: %d pictures, %d links, page %d px wide, %d problems"
            % (width, len(page["images"]), len(page["links"]), page["scrollWidth"], len(found)))
        problems += ["%d px: %s" % (width, p) for p in found]
        if width == WIDTHS[0] and screenshot:
            say("  " + save_screenshot(driver, screenshot, width))
        if width == WIDTHS[-1]:
            clicked, note = click_most_shrunk(driver, kit, page, url)
            problems += ["%d px: %s" % (width, p) for p in clicked]
            if note:
                say("  " + note)
    return problems


# The broken mock kit's planted faults, each by words of its report.
PLANTED_FAULTS = (
    ("missing picture", "picture not loaded: pictures/missing.png"),
    ("script's error", 'console: file://'),
    ("picture not scaled down", "400 px: picture pictures/wide.png is shown 900 px wide"),
    ("page wider than the window", "400 px: the page is"),
    ("picture without its link", "picture pictures/chr-07.png has no link"),
    ("link out of the kit", 'a href="../outside.txt" leaves the kit'),
    ("link to no file", 'a href="gone.bps" names no file of the kit'),
    ("link elsewhere", 'a href="http://example.com/" is not relative'),
    ("script from elsewhere", 'script src="https://example.com/lib.js" is not relative'),
    ("fetch from elsewhere", "the browser fetched https://example.com/lib.js"),
    ("anchor missing", 'a href="#nowhere": no such anchor'),
    ("checksum missing", "the page's text lacks SHA-1"),
)


def self_test(driver):
    """The checker passes mock_kit.py's sound kit and finds every fault planted
    in its broken one."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import mock_kit
    failures = []
    with tempfile.TemporaryDirectory(prefix="quorvik-page-selftest.") as work:
        good = mock_kit.write_kit(os.path.join(work, "good"))
        broken = mock_kit.write_kit(os.path.join(work, "broken"), broken=True)
        expected = [("CRC32", mock_kit.CRC32), ("SHA-1", mock_kit.SHA1)]
        shot = os.path.join(work, "good.png")
        found = check_kit(driver, good, expected, screenshot=shot)
        failures += ["the sound kit failed: %s" % p for p in found]
        if (png_size(shot) or (0,))[0] != WIDTHS[0]:
            failures.append("the screenshot is not %d px wide: %s" % (WIDTHS[0], png_size(shot)))
        found = check_kit(driver, broken, expected, say=lambda line: None)
        for what, words in (("picture too wide", "1280 px: picture pictures/wide.png"),
                            ("sideways scrolling", "1280 px: the page is")):
            if any(words in p for p in found):
                failures.append("the broken kit's %s was reported at 1,280 px, where it fits" % what)
        for what, words in PLANTED_FAULTS:
            if not any(words in p for p in found):
                failures.append("the broken kit's %s was not found (no report with '%s')" % (what, words))
        print("broken kit: %d problems found" % len(found))
        for problem in found:
            print("  found: " + problem)
    return failures


def hex_value(length):
    def parse(text):
        if not re.fullmatch("[0-9A-Fa-f]{%d}" % length, text):
            raise argparse.ArgumentTypeError("not %d hex digits: %s" % (length, text))
        return text
    return parse


def main():
    parser = argparse.ArgumentParser(description="The release kit's page in headless chromium.")
    parser.add_argument("kit", nargs="?", help="the kit folder, holding index.html")
    parser.add_argument("--crc32", action="append", default=[], type=hex_value(8))
    parser.add_argument("--sha1", action="append", default=[], type=hex_value(40))
    parser.add_argument("--screenshot", help="where the page at 1,280 px is saved")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--installed", action="store_true")
    args = parser.parse_args()
    if not (args.self_test or args.installed) and not (args.kit and args.crc32 and args.sha1):
        parser.error("a kit folder, --crc32 and --sha1 are needed (or --self-test)")

    missing = browser_missing()
    if missing:
        print("page_test: skipped: %s (scripts/setup.sh --test installs it)" % missing)
        return SKIP
    if args.installed:
        return 0

    profile = tempfile.mkdtemp(prefix="quorvik-chromium.")
    driver = None
    try:
        driver = start_browser(profile)
        if args.self_test:
            problems = self_test(driver)
        else:
            expected = [("CRC32", v) for v in args.crc32] + [("SHA-1", v) for v in args.sha1]
            problems = check_kit(driver, args.kit, expected, screenshot=args.screenshot)
    except Exception as error:
        problems = ["the browser failed: %s" % str(error).strip().splitlines()[0]]
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    for problem in problems:
        print("FAIL: " + problem)
    print("page_test: %s" % ("FAILED, %d problems" % len(problems) if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
