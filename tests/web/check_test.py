"""The page's check in headless Chromium: off the main thread, with progress and Cancel, on the
channel the command line chooses.

Environment as for page_test.py (scripts/web.sh test sets it): SITE, NATIVE_BUILD, ARTIFACTS.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from page_test import ARTIFACTS, NATIVE, REPO, after_first_line, cli_check, cli_json, corpus  # noqa: E402

SITE = os.environ.get("SITE", os.path.join(REPO, "build-web", "site"))

# Every task of the page's own thread is timed while it checks; the longest is the figure.
WATCH_TASKS = """
window.tasks = { longest: 0, count: 0, gap: 0 };
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) {
    tasks.longest = Math.max(tasks.longest, e.duration);
    ++tasks.count;
  }
}).observe({ type: "longtask" });
// A timer that should run every 10 ms: the widest gap between its runs bounds any task that the
// observer might not see as well.
let last = performance.now();
window.heartbeat = setInterval(() => {
  const now = performance.now();
  tasks.gap = Math.max(tasks.gap, now - last);
  last = now;
}, 10);
"""


def sox(*args):
    subprocess.run(["sox", "-V1"] + list(args), check=True)


def channel_phrase(report):
    """What the first line of a report says of the channels: 'mono', '2 channels (..., is used)'."""
    found = re.search(r", (mono|\d+ (identical )?channels \([^)]*\)) at ", report.split("\n", 1)[0])
    return found.group(1) if found else report.split("\n", 1)[0]


def result_line(report):
    """What the text report's last line says after "Result: ", its lines joined; for a file that
    cannot be read, its one line after the name."""
    if "\n  Result: " not in report:
        return report.split(": ", 1)[1].strip()
    return " ".join(report.split("\n  Result: ", 1)[1].split())


def converted_wav(tap, folder):
    name = os.path.basename(tap)[:-4] + ".wav"
    path = os.path.join(folder, name)
    subprocess.run([os.path.join(NATIVE, "brisktone"), tap, path], check=True, capture_output=True)
    return path


class PageCheck(browser.PageCase):
    maxDiff = None
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.scratch = tempfile.TemporaryDirectory(prefix="brisktone-check-")
        folder = cls.scratch.name
        kong = converted_wav(corpus("OricKong_en.tap"), folder)
        generic = converted_wav(corpus("GENERIC.tap"), folder)
        cls.kong = kong
        # A minute of 48 kHz 16-bit stereo, as a recorder writes it: three plays of a 19.4 s tape.
        cls.minute = os.path.join(folder, "minute-48k-stereo.wav")
        sox(kong, "-b", "16", "-r", "48000", "-c", "2", cls.minute, "repeat", "2", "pad", "0", "1.8")
        cls.minute_flac = os.path.join(folder, "minute-48k-stereo.flac")
        sox(cls.minute, cls.minute_flac)
        cls.generic = generic
        cls.short = os.path.join(folder, "GENERIC-48k-stereo.wav")
        sox(generic, "-b", "16", "-r", "48000", "-c", "2", cls.short)
        # The right channel inverted: averaged, the two would cancel to silence.
        cls.inverted = os.path.join(folder, "GENERIC-inverted-right.wav")
        sox(cls.short, cls.inverted, "remix", "1", "1i")
        cls.server, cls.url = browser.serve(SITE)
        cls.driver = browser.start_chromium(os.path.join(folder, "profile"), os.path.join(folder, "downloads"))
        cls.open(cls.url)

    @classmethod
    def open(cls, url):
        cls.driver.get(url)
        browser.wait_for(lambda: cls.js("return document.body.dataset.ready === 'true'"), what="the page to load")


    def el(self, id_):
        return self.driver.find_element("id", id_)

    def text(self, id_):
        return self.js("return document.getElementById(arguments[0]).textContent", id_)

    def count(self):
        return self.el("check-status").get_attribute("data-count") or "0"

    def choose(self, path):
        """Chooses a recording as a person does; returns the count the next result will change."""
        before = self.count()
        self.js("document.getElementById('check-input').value = ''")
        self.el("check-input").send_keys(path)
        return before

    def result(self, before, timeout=120):
        browser.wait_for(lambda: self.count() != before, timeout, what="the check's result")
        return self.el("check-status").get_attribute("data-state")

    def check(self, path, timeout=120):
        state = self.result(self.choose(path), timeout)
        self.assertEqual(state, "done", self.text("check-status"))
        return int(self.js("return document.getElementById('verdict').dataset.status")), self.text("report")

    def assert_command_lines(self, path, page_status, page_report):
        cli_status, cli_report = cli_check(path)
        self.assertEqual(page_status, cli_status, page_report)
        self.assertEqual(after_first_line(page_report), after_first_line(cli_report))
        self.assertEqual(channel_phrase(page_report), channel_phrase(cli_report))
        return cli_report

    # ---------------------------------------------------------------------------------------

    def test_a_minute_of_stereo_keeps_the_page_responsive(self):
        # A WAV file is read in the worker; a FLAC file the browser decodes on the page's thread.
        for path in (self.minute, self.minute_flac):
            with self.subTest(file=os.path.basename(path)):
                self.check_responsively(path)
        # The observer does see a long task of the page's when there is one (a script run by the
        # test's driver is not the page's task: it runs one from a timer).
        self.js(WATCH_TASKS)
        self.js("setTimeout(() => { const until = performance.now() + 150; while (performance.now() < until) {} }, 0)")
        browser.wait_for(lambda: self.js("return tasks.longest") >= 150, 5, what="the observer to see a task")
        self.js("clearInterval(heartbeat)")

    def check_responsively(self, path):
        self.js(WATCH_TASKS)
        began = time.monotonic()
        before = self.choose(path)
        # Progress moves, and the page answers a script at once, while the check runs.
        seen = set()
        slowest_answer = 0
        while self.count() == before and time.monotonic() - began < 120:
            asked = time.monotonic()
            shown = self.js("""const bar = document.getElementById('check-progress');
                               return bar.hidden ? null : bar.value;""")
            slowest_answer = max(slowest_answer, time.monotonic() - asked)
            if shown is not None:
                seen.add(round(shown, 2))
            time.sleep(0.2)
        self.assertEqual(self.result(before), "done", self.text("check-status"))
        page_seconds = time.monotonic() - began
        tasks = self.js("clearInterval(heartbeat); return tasks")
        self.assertTrue(self.el("check-progress").get_property("hidden"))
        self.assertTrue(self.el("check-cancel").get_property("hidden"))
        self.assertTrue(any(0 < v < 1 for v in seen), "no progress shown: %s" % sorted(seen))
        page_status = int(self.js("return document.getElementById('verdict').dataset.status"))
        started = time.monotonic()
        cli_report = self.assert_command_lines(path, page_status, self.text("report"))
        cli_seconds = time.monotonic() - started
        # OricKong's BASIC loader is followed by two programs, three times over, with no pause: ROM
        # 1.0 stops it at Ready and the person's CLOAD"" comes too late; ROM 1.1 loads the first three.
        self.assertEqual(page_status, 1, cli_report)
        self.assertIn("will not load on ROM 1.0", cli_report)
        verdicts = self.js("return [...document.querySelectorAll('#findings-blocks tbody tr')].map((tr) => tr.dataset.verdict)")
        self.assertEqual(len(verdicts), 9)
        self.assertEqual(verdicts[:2], ["loads", "loads"])
        self.assertIn("Its 2 channels are identical: they are read as one.", self.text("check-status"))
        print("\n%s, one minute of 48 kHz stereo: longest main-thread task %.0f ms (%d over 50 ms), widest timer "
              "gap %.0f ms, slowest answer to a script %.0f ms; checked in %.1f s on the page, %.1f s by brisktone-check"
              % (os.path.basename(path), tasks["longest"], tasks["count"], tasks["gap"], slowest_answer * 1000,
                 page_seconds, cli_seconds))
        self.assertLess(tasks["longest"], 100)
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, "21-check-minute-stereo.png"))

    def test_cancel_ends_the_check_and_the_next_one_runs(self):
        before = self.choose(self.minute)
        browser.wait_for(lambda: float(self.el("check-progress").get_attribute("data-done") or 0) > 0
                         and self.js("return !document.getElementById('check-progress').hidden"),
                         60, what="the check's progress")
        self.assertFalse(self.el("check-cancel").get_property("hidden"))
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, "22-check-in-progress.png"))
        self.el("check-cancel").click()
        self.assertEqual(self.result(before, timeout=2), "cancelled")
        self.assertEqual(self.text("check-status"), "The check of minute-48k-stereo.wav was cancelled.")
        self.assertTrue(self.el("check-cancel").get_property("hidden"))
        self.assertTrue(self.el("verdict").get_property("hidden"))
        # Nothing of the cancelled check comes in later, and the next check runs in full.
        status, report = self.check(self.short)
        self.assert_command_lines(self.short, status, report)
        self.assertTrue(report.startswith("GENERIC-48k-stereo.wav: "), report)

    def test_an_inverted_channel_gets_the_command_lines_verdict(self):
        status, report = self.check(self.inverted)
        cli_report = self.assert_command_lines(self.inverted, status, report)
        self.assertEqual(status, 0, cli_report)
        self.assertEqual(self.text("verdict-result"), "Every block loads on ROM 1.0 and ROM 1.1 (the stand-ins for both).")
        self.assertRegex(self.text("check-status"), r"Of its 2 channels, channel [12] \((left|right)\) reads best: it is the one checked\.$")
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, "23-check-inverted-channel.png"))

    def test_wav_files_are_read_as_the_command_line_reads_them(self):
        # Read in the worker, not decoded by the browser: the samples, and so the report, are the reader's.
        cases = [("GENERIC.wav", None, "WAV, 8-bit integer samples"),
                 ("GENERIC-24bit.wav", ["-b", "24"], "WAV, 24-bit integer samples"),
                 ("GENERIC-float.wav", ["-e", "floating-point", "-b", "32"], "WAV, 32-bit float samples"),
                 # Three channels: WAVE_FORMAT_EXTENSIBLE, as sox writes it for more than two.
                 ("GENERIC-extensible-3ch.wav", ["-b", "16", "-c", "3"], "WAV, 16-bit integer samples")]
        for name, options, format in cases:
            with self.subTest(file=name):
                path = self.generic if options is None else os.path.join(self.scratch.name, name)
                if options is not None:
                    sox(self.generic, *options, path)
                status, report = self.check(path)
                self.assert_command_lines(path, status, report)
                self.assertEqual(status, 0, report)
                self.assertTrue(report.startswith("%s: %s, " % (name, format)), report)

    def first_judged(self, name, speeds, wanted):
        """GENERIC played at the first of speeds whose command-line findings are wanted(findings)."""
        for speed in speeds:
            path = os.path.join(self.scratch.name, "%s-%s.wav" % (name, speed))
            sox(self.generic, "-b", "16", path, "speed", str(speed))
            if wanted(cli_json(path)):
                return path
        self.fail("no speed of %s gives the findings wanted" % speeds)

    def headline_cases(self):
        """(file, the JSON status, the headline's kind, its colour, words its advice holds) for
        every status the checker gives."""
        folder = self.scratch.name
        dropout = os.path.join(folder, "GENERIC-dropout.wav")
        with open(self.generic, "rb") as f:
            wav = bytearray(f.read())
        wav[len(wav) // 2:len(wav) // 2 + 2000] = bytes([128]) * 2000
        with open(dropout, "wb") as f:
            f.write(wav)
        tone = os.path.join(folder, "tone.wav")
        sox("-n", "-r", "44100", "-b", "16", tone, "synth", "3", "sine", "440")
        low = os.path.join(folder, "GENERIC-4000Hz.wav")
        sox(self.generic, "-r", "4000", low)
        # A player a little over 6% slow: at the edge of the margins, some start phases fail; a
        # little nearer, every phase loads, but only just.
        phases = self.first_judged("GENERIC-slow", [0.935, 0.936, 0.934, 0.937],
                                   lambda f: f["status"] == "may fail" and not f["all_load"])
        only_just = self.first_judged("GENERIC-slow", [0.938, 0.9385, 0.9375, 0.939],
                                      lambda f: f["status"] == "may fail" and f["all_load"] and not f["rom_10_may_stop"])
        return [(self.generic, "loads", "loads", "ok", None),
                # A BASIC loader followed by two programs: ROM 1.0 stops it at Ready, and the person's
                # CLOAD"" comes after the third program's leader; ROM 1.1 loads them.
                (self.kong, "fails", "will not load", "bad", "convert with -p, which leaves"),
                (phases, "may fail", "may fail", "warn", "The player is too slow by about "),
                (only_just, "may fail", "only just", "warn", "us of the loader's limits."),
                (dropout, "fails", "will not load", "bad", "At "),
                (tone, "fails", "will not load", "bad", None),
                (low, "unreadable", "cannot be read", "bad", None)]

    def test_the_headline_is_the_result_line_for_every_status(self):
        colour = """const probe = document.createElement('span');
                    probe.style.color = 'var(--' + arguments[0] + ')';
                    document.body.append(probe);
                    const c = getComputedStyle(probe).color;
                    probe.remove();
                    return c;"""
        for path, status, kind, ink, advice in self.headline_cases():
            with self.subTest(file=os.path.basename(path), kind=kind):
                cli = cli_json(path)
                self.assertEqual(cli["status"], status)
                cli_status, cli_report = cli_check(path)
                self.assertEqual(self.result(self.choose(path)), "done", self.text("check-status"))
                shown = self.js("""const v = document.getElementById('verdict');
                    return {kind: v.dataset.kind, status: Number(v.dataset.status), hidden: v.hidden,
                            result: document.getElementById('verdict-result').textContent,
                            colour: getComputedStyle(document.getElementById('verdict-result')).color,
                            advice: document.getElementById('verdict-advice').hidden ? null
                              : document.getElementById('verdict-advice').textContent};""")
                self.assertFalse(shown["hidden"])
                self.assertEqual(shown["status"], cli_status)
                self.assertEqual(shown["kind"], kind)
                line = result_line(cli_report)
                self.assertEqual(shown["result"], "This file " + line + "." if status == "unreadable"
                                 else line[0].upper() + line[1:], cli_report)
                self.assertEqual(shown["colour"], self.js(colour, ink))
                if advice is None:
                    self.assertIsNone(shown["advice"])
                else:
                    self.assertIn(advice, shown["advice"] or "")
                if kind == "will not load" and advice:
                    # The reason is the first failing block's, as its verdict line says it.
                    self.assertIn(shown["advice"].split(" The player")[0][:-1], cli_report)
                if path == self.kong:
                    browser.full_page_png(self.driver, os.path.join(ARTIFACTS, "24-check-may-fail-on-rom-1.0.png"))

    def test_a_recording_made_again_under_its_name_is_checked_again(self):
        path = os.path.join(self.scratch.name, "take.wav")
        with open(self.generic, "rb") as f:
            good = f.read()
        damaged = bytearray(good)
        damaged[len(damaged) // 2:len(damaged) // 2 + 2000] = bytes([128]) * 2000
        for take, status in [(good, 0), (bytes(damaged), 1), (good, 0)]:
            with open(path, "wb") as f:
                f.write(take)
            before = self.count()
            self.el("check-input").send_keys(path)  # no emptying of the input by the test
            self.assertEqual(self.result(before, timeout=30), "done", self.text("check-status"))
            self.assertEqual(int(self.js("return document.getElementById('verdict').dataset.status")), status)
            self.assertEqual(self.el("check-input").get_property("value"), "")

    def test_on_a_phone_the_headline_says_why_with_the_report_folded(self):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        try:
            self.open(self.url)
            self.assertEqual(self.result(self.choose(self.kong)), "done", self.text("check-status"))
            self.js("document.getElementById('check-status').scrollIntoView()")
            shown = self.js("""const r = (id) => document.getElementById(id).getBoundingClientRect();
                return {folded: !document.getElementById('report-box').open, verdict: r('verdict'),
                        screen: window.innerHeight, wide: document.documentElement.scrollWidth};""")
            self.assertTrue(shown["folded"], "the full report is open on a phone")
            self.assertGreaterEqual(shown["verdict"]["top"], 0)
            self.assertLessEqual(shown["verdict"]["bottom"], shown["screen"], "the headline runs off the screen")
            self.assertLessEqual(shown["wide"], 390)
            self.assertIn("will not load on ROM 1.0: program 3 main: CLOAD\"\" typed again too late",
                          self.text("verdict-result"))
            self.driver.save_screenshot(os.path.join(ARTIFACTS, "25-phone-390x844-check-result.png"))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            self.open(self.url)

    def test_checks_when_opened_from_its_folder(self):
        try:
            self.open("file://" + os.path.join(os.path.realpath(SITE), "index.html"))
            status, report = self.check(self.short)
            self.assert_command_lines(self.short, status, report)
            # No shared memory for a page from a folder: the one-thread check.
            self.assertEqual(self.threads_used(), 1)
            self.assertIn("a page opened from its folder cannot share memory", self.text("check-threads"))
        finally:
            self.open(self.url)

    def threads_used(self):
        return int(self.el("check-status").get_attribute("data-workers"))

    def test_an_isolated_page_checks_on_the_cores_threads(self):
        # The test's server sends the isolation headers: the check runs on the device's cores, at
        # most 8, and says so, with the command line's report on a file of many stretches.
        self.assertTrue(self.js("return self.crossOriginIsolated"))
        cores = self.js("return navigator.hardwareConcurrency")
        status, report = self.check(self.minute)
        self.assert_command_lines(self.minute, status, report)
        threads = min(8, cores)
        self.assertGreater(threads, 1, "the machine has one core: nothing here runs on threads")
        self.assertEqual(self.threads_used(), threads)
        self.assertEqual(self.text("check-threads"),
                         "Checked on %d threads, as brisktone-check --jobs %d checks." % (threads, threads))
        # A broken signal (a dropout), judged on threads, fails where the command line says.
        with open(self.generic, "rb") as f:
            wav = bytearray(f.read())
        wav[len(wav) // 3:len(wav) // 3 + 3000] = bytes([128]) * 3000
        dropout = os.path.join(self.scratch.name, "GENERIC-dropout-threads.wav")
        with open(dropout, "wb") as f:
            f.write(wav)
        status, report = self.check(dropout)
        self.assert_command_lines(dropout, status, report)
        self.assertEqual(status, 1, report)
        self.assertEqual(self.threads_used(), threads)

    # The period counts the worker hands the page for its chart, as the worker sent them.
    HOLD_HISTOGRAM = """
        const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
        Object.defineProperty(Worker.prototype, 'onmessage', { configurable: true, get() { return handler.get.call(this); },
          set(f) { handler.set.call(this, (e) => { if (e.data && e.data.type === 'done') window.heldHistogram = e.data.histogram;
                                                   return f.call(this, e); }); } });"""

    def test_the_chart_counts_the_same_periods_on_threads_as_on_one(self):
        # A minute is six of the chart's ten-second parts: on threads they are counted at once, each
        # as it is read, and their sums must be the one-thread check's.
        server, url = browser.serve(SITE, isolated=False)
        try:
            self.open(url)
            self.assertFalse(self.js("return self.crossOriginIsolated"))
            self.js(self.HOLD_HISTOGRAM)
            self.check(self.minute)
            self.assertEqual(self.threads_used(), 1)
            one = json.loads(self.js("return window.heldHistogram"))
            browser.wait_for(lambda: self.js("return !!navigator.serviceWorker.controller"), 30,
                             what="the service worker to take the page")
            self.open(url)
            self.assertTrue(self.js("return self.crossOriginIsolated"))
            self.js(self.HOLD_HISTOGRAM)
            self.check(self.minute)
            self.assertGreater(self.threads_used(), 1)
            threads = json.loads(self.js("return window.heldHistogram"))
            self.assertGreater(sum(one["counts"]), 10000)
            self.assertEqual(threads, one)
        finally:
            self.open(self.url)
            server.shutdown()
            server.server_close()

    def test_a_host_without_the_headers_is_isolated_from_the_second_load(self):
        # A static host that sends no isolation headers: the first visit checks on one thread and
        # says why; the service worker adds the headers, so the page loaded again checks on threads.
        server, url = browser.serve(SITE, isolated=False)
        try:
            self.open(url)
            self.assertFalse(self.js("return self.crossOriginIsolated"))
            status, report = self.check(self.short)
            self.assert_command_lines(self.short, status, report)
            self.assertEqual(self.threads_used(), 1)
            self.assertIn("this page is not cross-origin isolated", self.text("check-threads"))
            browser.wait_for(lambda: self.js("return !!navigator.serviceWorker.controller"), 30,
                             what="the service worker to take the page")
            self.open(url)
            self.assertTrue(self.js("return self.crossOriginIsolated"))
            status, report = self.check(self.short)
            self.assert_command_lines(self.short, status, report)
            self.assertEqual(self.threads_used(), min(8, self.js("return navigator.hardwareConcurrency")))
        finally:
            self.open(self.url)
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    unittest.main()
