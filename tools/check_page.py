#!/usr/bin/env python3
"""Loads an HTML page in headless Chromium and fails when it does not stand on its own.

    tools/check_page.py PAGE.html [--screenshot OUT.png] [--phone-screenshot OUT.png]

The page is opened from its file at a desktop size (1280x900) and a phone size (390x844, as a
mobile viewport). At each size the check watches the page until it has loaded and then nothing
has happened for 0.3 s, and fails it when, at either size, the page
  - logs an error to the console, or throws an exception nobody catches (a rejected promise
    nobody handles included), or the browser logs an error about it;
  - asks for anything but the page's own file (data: URLs are fine): a page written for reading
    offline must not fetch scripts, fonts, images or data. Such requests are refused, not made,
    so the check needs no network and never waits for one;
  - has no svg element, or an svg element that is laid out with zero width or height (hidden
    with display: none, or sized to nothing);
  - has a number cell of a table (a cell that holds only a number, such as 1,234 or 0:15:02)
    that cannot be read without moving the whole page sideways: outside the window when no
    ancestor of it scrolls or clips, outside a clipping box (overflow: hidden), or in a scroll
    box that is not inside the window. In a scroll box, cells further right may be scrolled
    to, but the first number cell of each row must be in view when the box is not scrolled:
    a long name before it must not push the numbers out of view;
  - draws two texts of one svg element (axis labels, tick labels, names, counts) over each
    other: their boxes overlap by more than a pixel both ways. Texts not shown are not counted.
With --screenshot, a PNG of the whole page at the desktop size is written to OUT.png; with
--phone-screenshot, one at the phone size.

Exit status: 0 when the page passes, 1 when it fails (the reasons on standard error), 2 when the
check could not run (no browser, bad arguments, the browser ended or did not answer).
The browser is chromium-headless-shell, chromium or chromium-browser, the first found on PATH,
or the program named by $CHECK_PAGE_BROWSER. It talks the DevTools protocol over a pipe (its file
descriptors 3 and 4), so no port is opened. Python's standard library only.
"""

import argparse
import base64
import fcntl
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time

BROWSERS = ("chromium-headless-shell", "chromium", "chromium-browser")
VIEWS = (  # name, width, height, mobile
    ("desktop 1280x900", 1280, 900, False),
    ("phone 390x844", 390, 844, True),
)
COMMAND_TIMEOUT = 30.0  # seconds for the browser to answer one command or finish a load
SETTLE = 0.3  # seconds of quiet after the load, for timers and late errors to show up

# Every svg element with its laid-out size; the page is scrolled nowhere, the size is the same.
SVG_SIZES = """JSON.stringify(Array.from(document.querySelectorAll('svg'), (svg, i) => {
  const r = svg.getBoundingClientRect();
  const name = svg.id ? '#' + svg.id : (svg.getAttribute('class') ? '.' + svg.getAttribute('class') : '');
  return {index: i, name: name, width: r.width, height: r.height};
}))"""

# The number cells that cannot be read without moving the page sideways, by table and fault:
# {table, name, fault, count, text, left, right, edge}. Measured with nothing scrolled.
NUMBER_CELLS = r"""JSON.stringify((() => {
  const number = /^[+-]?\d[\d,.:]*%?$/;
  const window_width = document.documentElement.clientWidth;
  const found = new Map();
  const note = (table, fault, cell, r, edge) => {
    const key = table.index + ' ' + fault;
    if (!found.has(key)) {
      found.set(key, {table: table.index, name: table.name, fault: fault, count: 0,
                      text: cell.textContent.trim(), left: r.left, right: r.right, edge: edge});
    }
    found.get(key).count++;
  };
  // The nearest ancestor that scrolls or clips what is wider than it.
  const box_of = (cell) => {
    for (let a = cell.parentElement; a && a !== document.body; a = a.parentElement) {
      if (getComputedStyle(a).overflowX !== 'visible') return a;
    }
    return null;
  };
  Array.from(document.querySelectorAll('table'), (element, i) => {
    const named = element.id ? element : element.closest('[id]');
    const table = {index: i + 1, name: named ? '#' + named.id : ''};
    for (const row of element.rows) {
      let first = true;
      for (const cell of row.cells) {
        if (!number.test(cell.textContent.trim())) continue;
        const r = cell.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;  // not shown
        const box = box_of(cell);
        if (!box) {
          if (r.left < -0.5 || r.right > window_width + 0.5) note(table, 'window', cell, r, window_width);
        } else {
          const b = box.getBoundingClientRect();
          const left = b.left + box.clientLeft, right = left + box.clientWidth;
          const scrolls = /auto|scroll/.test(getComputedStyle(box).overflowX);
          if (b.left < -0.5 || b.right > window_width + 0.5) {
            note(table, 'box outside', cell, r, window_width);
          } else if (!scrolls && (r.left < left - 0.5 || r.right > right + 0.5)) {
            note(table, 'clipped', cell, r, right);
          } else if (scrolls && first && r.right > right + 0.5) {
            note(table, 'pushed', cell, r, right);
          }
        }
        first = false;
      }
    }
  });
  return Array.from(found.values());
})())"""

# For each outermost svg element, the pairs of its shown texts whose boxes overlap.
TEXT_OVERLAPS = r"""JSON.stringify(Array.from(document.querySelectorAll('svg'), (svg, i) => {
  if (svg.parentElement && svg.parentElement.closest('svg')) return null;
  const boxes = [];
  for (const text of svg.querySelectorAll('text')) {
    const r = text.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0 || getComputedStyle(text).visibility !== 'visible') continue;
    boxes.push({text: text.textContent.trim(), left: r.left, right: r.right, top: r.top,
                bottom: r.bottom});
  }
  boxes.sort((a, b) => a.left - b.left);
  const pairs = [];
  for (let a = 0; a < boxes.length; ++a) {
    for (let b = a + 1; b < boxes.length && boxes[b].left < boxes[a].right - 1; ++b) {
      const high = Math.min(boxes[a].bottom, boxes[b].bottom) - Math.max(boxes[a].top, boxes[b].top);
      if (high > 1) pairs.push([boxes[a].text, boxes[b].text]);
    }
  }
  const name = svg.id ? '#' + svg.id : (svg.getAttribute('class') ? '.' + svg.getAttribute('class') : '');
  return {index: i, name: name, pairs: pairs};
}).filter(svg => svg && svg.pairs.length))"""

CELL_FAULTS = {
    "window": "lie outside the window (it is {edge:g} px wide)",
    "box outside": "lie in a box that reaches outside the window (it is {edge:g} px wide)",
    "clipped": "are cut off by a box that hides what overflows it (its edge at {edge:g} px)",
    "pushed": "come first in their row but lie beyond the edge of their scroll box "
              "(at {edge:g} px): the columns before push the numbers out of view",
}


class CheckError(Exception):
    """The check could not be run (as opposed to the page failing it)."""


def find_browser():
    named = os.environ.get("CHECK_PAGE_BROWSER")
    if named:
        found = shutil.which(named)
        if not found:
            raise CheckError(f"$CHECK_PAGE_BROWSER names {named}, which is not a program")
        return found
    for name in BROWSERS:
        found = shutil.which(name)
        if found:
            return found
    raise CheckError("no headless Chromium found (" + ", ".join(BROWSERS) +
                     "); tools/install-deps test installs chromium-headless-shell")


class Browser:
    """One headless browser, driven over the DevTools pipe; closed by close()."""

    def __init__(self, program):
        self.profile = tempfile.mkdtemp(prefix="check_page.")
        # The browser reads commands from its fd 3 and writes answers and events to its fd 4.
        # The ends it gets are first moved above 9, so that placing them at 3 and 4 in the
        # child cannot overwrite one with the other.
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        child_in = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD_CLOEXEC, 10)
        child_out = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_r)
        os.close(from_browser_w)

        def place_pipe_ends():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        self.log = tempfile.TemporaryFile()
        args = [
            program,
            "--headless",
            "--remote-debugging-pipe",
            # The pages are our own files, and a container rarely allows the sandbox (never as
            # root); without this the browser does not start there.
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-default-apps",
            "--disable-extensions",
            "--disable-sync",
            "--mute-audio",
            "--hide-scrollbars",
            f"--user-data-dir={self.profile}",
            "about:blank",
        ]
        try:
            self.process = subprocess.Popen(
                args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                pass_fds=(3, 4), preexec_fn=place_pipe_ends)
        finally:
            os.close(child_in)
            os.close(child_out)
        self.buffer = b""
        self.next_id = 0
        self.events = []  # (method, params) not yet handled
        # Requests the page makes wait for an answer; they are answered as they come, even in
        # the middle of a command (a navigation waits for its own request to be let through).
        self.page_url = None
        self.refused = set()

    def post(self, method, params=None, session=None):
        """Sends a command without waiting for its answer; returns its id."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.to_browser, data):]
        return self.next_id

    def send(self, method, params=None, session=None):
        """Sends a command and waits for its answer; returns the result."""
        sent = self.post(method, params, session)
        deadline = time.monotonic() + COMMAND_TIMEOUT
        while True:
            reply = self._read(deadline)
            if reply is None:
                raise CheckError(f"the browser did not answer {method} in {COMMAND_TIMEOUT:.0f} s")
            if reply.get("id") == sent:
                if "error" in reply:
                    raise CheckError(f"{method}: {reply['error'].get('message', reply['error'])}")
                return reply.get("result", {})
            self._event(reply)

    def wait_event(self, deadline):
        """The next event, or None when none comes before `deadline` (a monotonic time)."""
        while not self.events:
            reply = self._read(deadline)
            if reply is None:
                return None
            self._event(reply)
        return self.events.pop(0)

    def _event(self, message):
        if "method" not in message:
            return  # the answer to a command posted without waiting
        method, params = message["method"], message.get("params", {})
        if method == "Fetch.requestPaused":
            url = params["request"]["url"]
            if allowed_url(url, self.page_url):
                self.post("Fetch.continueRequest", {"requestId": params["requestId"]},
                          message.get("sessionId"))
            else:
                self.refused.add(url)
                self.post("Fetch.failRequest",
                          {"requestId": params["requestId"], "errorReason": "BlockedByClient"},
                          message.get("sessionId"))
            return
        self.events.append((method, params))

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise CheckError("the browser ended unexpectedly:\n" + self.output())
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-4000:]

    def close(self):
        try:
            if self.process.poll() is None:
                try:
                    self.send("Browser.close")
                except (CheckError, OSError):
                    pass
                try:
                    self.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
        finally:
            os.close(self.to_browser)
            os.close(self.from_browser)
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)


def describe_exception(details):
    exception = details.get("exception", {})
    text = exception.get("description") or details.get("text", "exception")
    return text.splitlines()[0] if text else "exception"


def describe_console(params):
    parts = []
    for arg in params.get("args", []):
        if "value" in arg:
            parts.append(str(arg["value"]))
        else:
            parts.append(arg.get("description", arg.get("type", "?")))
    return " ".join(parts)


def allowed_url(url, page_url):
    return url == page_url or url.startswith("data:")


def load(browser, session, page_url, view, problems):
    """Loads the page at one size; adds what is wrong to `problems`. Returns the svg sizes."""
    name, width, height, mobile = view
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile},
                 session)
    browser.page_url = page_url
    browser.refused = requested = set()
    browser.send("Page.navigate", {"url": page_url}, session)
    loaded = False
    # Waits for the load, then for a quiet spell after it, but no longer than the time allowed
    # for a load: a page that logs forever still gets checked.
    last = time.monotonic() + COMMAND_TIMEOUT
    deadline = last
    while True:
        event = browser.wait_event(deadline)
        if event is None:
            if not loaded:
                problems.append(f"{name}: the page did not finish loading in "
                                f"{COMMAND_TIMEOUT:.0f} s")
            break
        method, params = event
        if method == "Network.requestWillBeSent":
            url = params["request"]["url"]
            if not allowed_url(url, page_url):
                requested.add(url)
        elif method == "Network.webSocketCreated":
            requested.add(params["url"])
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            problems.append(f"{name}: console.{params['type']}: {describe_console(params)}")
        elif method == "Runtime.exceptionThrown":
            problems.append(f"{name}: uncaught exception: "
                            f"{describe_exception(params.get('exceptionDetails', {}))}")
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            entry = params["entry"]
            # A refused request is reported below, once, by its address.
            if entry.get("url") not in requested:
                problems.append(f"{name}: browser error: {entry.get('text', '')}")
        elif method == "Inspector.targetCrashed":
            problems.append(f"{name}: the page crashed the browser's renderer")
            return []
        elif method == "Page.loadEventFired":
            loaded = True
        # Anything at or after the load starts the quiet spell again.
        if loaded:
            deadline = min(time.monotonic() + SETTLE, last)
    for url in sorted(requested):
        problems.append(f"{name}: request for {url} (only the page itself and data: URLs)")
    if not loaded:
        return []
    svgs = evaluate(browser, session, SVG_SIZES)
    if not svgs:
        problems.append(f"{name}: no svg element on the page")
    for svg in svgs:
        if svg["width"] <= 0 or svg["height"] <= 0:
            problems.append(f"{name}: svg {svg['index'] + 1}{svg['name'] and ' ' + svg['name']} "
                            f"is {svg['width']:g}x{svg['height']:g} (zero size)")
    for cells in evaluate(browser, session, NUMBER_CELLS):
        table = f"table {cells['table']}{cells['name'] and ' ' + cells['name']}"
        fault = CELL_FAULTS[cells["fault"]].format(edge=round(cells["edge"]))
        problems.append(f"{name}: {table}: {cells['count']} number cell"
                        f"{'s' if cells['count'] != 1 else ''} {fault}, the first "
                        f"\"{cells['text']}\" at {round(cells['left'])}-{round(cells['right'])} px")
    for svg in evaluate(browser, session, TEXT_OVERLAPS):
        pairs = svg["pairs"]
        problems.append(f"{name}: svg {svg['index'] + 1}{svg['name'] and ' ' + svg['name']}: "
                        f"{len(pairs)} pair{'s' if len(pairs) != 1 else ''} of texts overlap, "
                        f"the first \"{pairs[0][0]}\" and \"{pairs[0][1]}\"")
    return svgs


def evaluate(browser, session, expression):
    """The value of a script that returns JSON text, run in the page."""
    result = browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                          session)
    if "exceptionDetails" in result:
        raise CheckError("the check's own script failed: "
                         f"{describe_exception(result['exceptionDetails'])}")
    return json.loads(result["result"]["value"])


def screenshot(browser, session, out):
    metrics = browser.send("Page.getLayoutMetrics", {}, session)
    size = metrics.get("cssContentSize") or metrics["contentSize"]
    shot = browser.send("Page.captureScreenshot", {
        "format": "png",
        "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1},
    }, session)
    pathlib.Path(out).write_bytes(base64.b64decode(shot["data"]))


def check(page, shot_path, phone_shot_path=None):
    page_url = page.resolve().as_uri()
    browser = Browser(find_browser())
    problems = []
    try:
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.send("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Inspector", "Page", "Runtime", "Log", "Network"):
            browser.send(f"{domain}.enable", {}, session)
        browser.send("Fetch.enable", {"patterns": [{"urlPattern": "*"}]}, session)
        for view in VIEWS:
            load(browser, session, page_url, view, problems)
            shot = shot_path if view is VIEWS[0] else phone_shot_path
            if shot:
                screenshot(browser, session, shot)
    finally:
        browser.close()
    return problems


def main():
    parser = argparse.ArgumentParser(
        description="Check that an HTML page loads in headless Chromium on its own, without "
                    "errors, with svg charts of non-zero size, its numbers in view and no "
                    "texts drawn over each other.")
    parser.add_argument("page", help="the HTML file")
    parser.add_argument("--screenshot", metavar="OUT.png",
                        help="write a PNG of the whole page at the desktop size")
    parser.add_argument("--phone-screenshot", metavar="OUT.png",
                        help="write a PNG of the whole page at the phone size")
    args = parser.parse_args()
    page = pathlib.Path(args.page)
    if not page.is_file():
        print(f"check_page: {args.page}: no such file", file=sys.stderr)
        return 2
    try:
        problems = check(page, args.screenshot, args.phone_screenshot)
    except CheckError as error:
        print(f"check_page: {args.page}: {error}", file=sys.stderr)
        return 2
    for problem in problems:
        print(f"check_page: {args.page}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
