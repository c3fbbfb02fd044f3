"""The page in headless Chromium, against the command-line programs built from the same sources.

Environment (scripts/web.sh test sets it): SITE, the built page; NATIVE_BUILD, the native build
with brisktone, brisktone-check and the Oric bench; ARTIFACTS, where screenshots and rendered
WAV files go; ORIC_ROMS, the folder of the Oric ROMs, for the rendered playback on the Oric.
"""
import base64
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
CORPUS = os.environ.get("SHARED_CORPUS", os.path.join(REPO, "..", "shared", "corpus"))
NATIVE = os.environ.get("NATIVE_BUILD", os.path.join(REPO, "build"))
ARTIFACTS = os.environ.get("ARTIFACTS", os.path.join(NATIVE, "web-artifacts"))
ORIC_ROMS = os.environ.get("ORIC_ROMS", "")

ALL_OPTIONS = ["-s", "-p", "-m", "-r9F"]
BRISK_LEAD_IN = 1  # seconds of silence the page plays ahead of the WAV


def corpus(name):
    # A clone away from the shared folder has no corpus at all: skip, saying where it looked.
    if not os.path.isdir(CORPUS):
        raise unittest.SkipTest("no corpus of TAP files in " + os.path.realpath(CORPUS))
    path = os.path.realpath(os.path.join(CORPUS, name))
    if not os.path.exists(path):
        raise AssertionError("corpus file missing: " + path)
    return path


def run_cli(tap, options, folder):
    """brisktone OPTIONS NAME.tap NAME.wav in folder, the TAP linked in under its own name."""
    name = os.path.basename(tap)
    link = os.path.join(folder, name)
    if not os.path.lexists(link):
        os.symlink(os.path.abspath(tap), link)
    wav_name = (name[:-4] if name.lower().endswith(".tap") else name) + ".wav"
    wav = os.path.join(folder, wav_name)
    if os.path.exists(wav):
        os.remove(wav)
    done = subprocess.run([os.path.join(NATIVE, "brisktone")] + options + [name, wav_name], cwd=folder,
                          capture_output=True)
    data = open(wav, "rb").read() if os.path.exists(wav) else None
    return done.returncode, done.stdout.decode("latin-1"), data, wav_name


def cli_check(wav_path):
    done = subprocess.run([os.path.join(NATIVE, "brisktone-check"), wav_path], capture_output=True)
    return done.returncode, done.stdout.decode("latin-1")


def cli_json(wav_path):
    """The command line's JSON report of a file, parsed."""
    done = subprocess.run([os.path.join(NATIVE, "brisktone-check"), "--json", wav_path], capture_output=True)
    return json.loads(done.stdout.decode("utf-8", "surrogateescape"))


def tapinfo_programs(tap):
    """(name, start, end, size, auto-run) of each program, as the corpus's own lister gives them."""
    out = subprocess.run([sys.executable, corpus("tapinfo.py"), "--md", tap], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines()[2:]:
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        name = cells[6][1:-1] if cells[6].startswith("`") else ""
        rows.append((name, cells[2], cells[3], int(cells[7].split()[0]), cells[5].endswith("(auto)")))
    return rows


def tap_bytes(start, data, name=b"", end=None, kind=0x80, autorun=0xC7):
    """One program as a TAP file holds it; end defaults to the one its data gives."""
    end = start + len(data) - 1 if end is None else end
    return (b"\x16\x16\x16\x24" + bytes([0, 0, kind, autorun, end >> 8 & 255, end & 255, start >> 8, start & 255, 0])
            + name + b"\x00" + data)


def after_first_line(text):
    return text.split("\n", 1)[1]


class Page(browser.PageCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.scratch = tempfile.TemporaryDirectory(prefix="brisktone-web-")
        cls.downloads = os.path.join(cls.scratch.name, "downloads")
        cls.cli_dir = os.path.join(cls.scratch.name, "cli")
        os.makedirs(cls.downloads)
        os.makedirs(cls.cli_dir)
        cls.server, cls.url = browser.serve(os.environ.get("SITE", os.path.join(REPO, "build-web", "site")))
        cls.driver = browser.start_chromium(os.path.join(cls.scratch.name, "profile"), cls.downloads)
        cls.driver.get(cls.url)
        browser.wait_for(lambda: cls.js("return document.body.dataset.ready === 'true'"), what="the page to load")
        browser.full_page_png(cls.driver, os.path.join(ARTIFACTS, "01-empty-page.png"))


    def el(self, id_):
        return self.driver.find_element("id", id_)

    def text(self, id_):
        return self.js("return document.getElementById(arguments[0]).textContent", id_)

    def shot(self, name):
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, name + ".png"))

    def set_options(self, options):
        """Sets the page's controls to the command-line options (the page converts again on a change)."""
        self.js("document.getElementById('options-box').open = true")  # folded on a narrow screen
        for flag in ["-s", "-p", "-m"]:
            box = self.el("opt-" + flag[1])
            if box.is_selected() != (flag in options):
                box.click()
        page = [o[2:] for o in options if o.startswith("-r")]
        self.js("""const mode = document.getElementById('opt-page-mode'), page = document.getElementById('opt-page');
                   page.disabled = !arguments[0]; if (arguments[0]) page.value = arguments[0];
                   mode.value = arguments[0] ? 'page' : 'auto';""", page[0] if page else "")

    def choose(self, input_id, status_id, path):
        """Chooses path in a file input, as a person does, and waits for the page's new result."""
        before = self.js("return document.getElementById(arguments[0]).dataset.count || '0'", status_id)
        self.js("document.getElementById(arguments[0]).value = ''", input_id)
        self.el(input_id).send_keys(path)
        browser.wait_for(lambda: self.js("return document.getElementById(arguments[0]).dataset.count || '0'",
                                         status_id) != before, what="a result for " + os.path.basename(path))
        return self.js("return document.getElementById(arguments[0]).dataset.state", status_id)

    def convert(self, tap, options):
        self.set_options(options)
        return self.choose("tap-input", "convert-status", tap)

    def download(self, name):
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))
        self.el("download").click()
        return browser.wait_for_download(self.downloads, name)

    def program_rows(self):
        return self.js("""return [...document.querySelectorAll('#programs tbody tr')]
                          .map(r => [...r.cells].map(c => c.textContent));""")

    # ---------------------------------------------------------------------------------------

    def test_downloads_and_console_are_the_command_lines(self):
        taps = [corpus("GENERIC.tap"), corpus("OricKong_en.tap"), corpus("combat.tap"),
                os.path.realpath(os.path.join(REPO, "examples", "hello.tap"))]
        for tap in taps:
            for options in ([], ALL_OPTIONS):
                with self.subTest(tap=os.path.basename(tap), options=" ".join(options)):
                    status, console, wav, wav_name = run_cli(tap, options, self.cli_dir)
                    self.assertEqual(status, 0, console)
                    self.assertEqual(self.convert(tap, options), "done")
                    self.assertEqual(self.text("console"), console)
                    self.assertEqual(self.download(wav_name), wav)
                    seconds = (len(wav) - 44) / 44100
                    self.assertIn("plays for %.1f s" % seconds, self.text("wav-summary"))
        self.shot("02-converted")

    def test_needs_nothing_from_another_server(self):
        fetched = self.js("return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertIn(self.url + "brisktone.js", fetched)
        self.assertEqual([u for u in fetched if not u.startswith(self.url)], [])

    def test_fits_a_small_phone(self):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 360, "height": 800, "deviceScaleFactor": 2, "mobile": True})
        try:
            self.assertEqual(self.convert(corpus("OricKong_en.tap"), []), "done")
            widths = self.js("""const page = document.documentElement.clientWidth;
                                return [document.documentElement.scrollWidth, page,
                                        document.getElementById('programs').getBoundingClientRect().right];""")
            self.assertEqual(widths[1], 360)
            self.assertLessEqual(widths[0], widths[1], "the page scrolls sideways")
            self.assertLessEqual(widths[2], widths[1], "the program list is wider than the phone")
            self.js("document.getElementById('programs').scrollIntoView()")
            self.driver.save_screenshot(os.path.join(ARTIFACTS, "11-phone-360px.png"))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_works_opened_from_its_folder(self):
        site = os.environ.get("SITE", os.path.join(REPO, "build-web", "site"))
        try:
            self.driver.get("file://" + os.path.join(os.path.realpath(site), "index.html"))
            browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"), what="the page")
            self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        finally:
            self.driver.get(self.url)
            browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"), what="the page")

    def test_a_dropped_file_converts(self):
        tap = os.path.realpath(os.path.join(REPO, "examples", "hello.tap"))
        status, console, wav, wav_name = run_cli(tap, [], self.cli_dir)
        self.set_options([])
        before = self.el("convert-status").get_attribute("data-count")
        self.js("""const file = new File([Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0))], 'hello.tap');
                   const drop = new DataTransfer();
                   drop.items.add(file);
                   document.getElementById('convert').dispatchEvent(new DragEvent('drop', {dataTransfer: drop}));""",
                base64.b64encode(open(tap, "rb").read()).decode())
        browser.wait_for(lambda: self.el("convert-status").get_attribute("data-count") != before, what="the drop")
        self.assertEqual(self.text("console"), console)
        self.assertEqual(self.download(wav_name), wav)

    def test_program_list_is_the_tape_files(self):
        for name in ["OricKong_en.tap", "fich-G.tap", "GENERIC.tap", "TPRIX.tap", "rl.bas.tap"]:
            with self.subTest(tap=name):
                # fich-G.tap's program declares a byte more than the file holds.
                self.assertEqual(self.convert(corpus(name), []), "warning" if name == "fich-G.tap" else "done")
                rows = self.program_rows()
                listed = [(r[1][1:-1] if r[1].startswith('"') else "", r[2].split("–")[0], r[2].split("–")[1],
                           int(r[3].split()[0]), r[4] == "yes") for r in rows]
                self.assertEqual(listed, tapinfo_programs(corpus(name)))
                # Each program's load time: the program's stretch of the WAV, which the loads add up to.
                loads = [float(r[5].split()[0]) for r in rows]
                self.assertTrue(all(t > 0.5 for t in loads), rows)
                self.assertLess(sum(loads), float(re.search(r"plays for ([\d.]+) s", self.text("wav-summary")).group(1)))
        self.assertEqual(self.convert(corpus("fich-G.tap"), []), "warning")
        self.assertIn("one program is cut short", self.text("convert-status"))
        self.assertIn("8801 (only 8800 in the file)", self.program_rows()[0][3])
        self.shot("03-programs")

    # ---------- on a phone, one-handed ----------

    def reload(self):
        self.driver.get(self.url)
        browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"), what="the page")

    def test_one_handed_on_a_phone(self):
        """At 390x844, after converting: Download and Play on the first screen, the converter's
        output folded, every control at least 44 px high."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        try:
            self.reload()
            # As a user does: the options left as they are, folded.
            self.assertEqual(self.choose("tap-input", "convert-status", corpus("OricKong_en.tap")), "done")
            self.js("window.scrollTo(0, 0)")
            boxes = self.js("""const r = (id) => document.getElementById(id).getBoundingClientRect();
                               return {download: r('download').bottom, download48: r('download-48k').bottom,
                                       play: r('play-button').bottom, screen: window.innerHeight,
                                       console: document.getElementById('console-box').open,
                                       wide: document.documentElement.scrollWidth};""")
            self.assertEqual(boxes["screen"], 844)
            for what in ("download", "download48", "play"):
                self.assertLessEqual(boxes[what], 844, "%s is below the first screen: %r" % (what, boxes))
            self.assertFalse(boxes["console"], "the converter's output is open on a phone")
            self.assertLessEqual(boxes["wide"], 390)
            small = self.js("""
                const seen = (e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden';
                return [...document.querySelectorAll('button, a.button, select, input[type=text], summary, label.row, label.file')]
                  .filter(seen).map(e => [e.id || e.textContent.trim().slice(0, 30), e.getBoundingClientRect().height])
                  .filter(([, h]) => h < 44);""")
            self.assertEqual(small, [], "controls under 44 px")
            self.driver.save_screenshot(os.path.join(ARTIFACTS, "12-phone-390x844-converted.png"))
            print("on a 390x844 screen: Download ends at y = %d, Play at y = %d" % (boxes["download"], boxes["play"]))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            self.reload()

    def test_hidden_means_hidden(self):
        """Every element the page hides, hidden for the eye and for the keyboard, before and after a
        conversion and a check."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.reload()
        seen_hidden = """return [...document.querySelectorAll('[hidden]')]
            .filter((e) => e.getClientRects().length > 0 || getComputedStyle(e).display !== 'none')
            .map((e) => e.id || e.tagName);"""
        self.assertGreater(self.js("return document.querySelectorAll('[hidden]').length"), 5)
        self.assertEqual(self.js(seen_hidden), [])
        # The Tab key goes through every control of the page, and never to Cancel, with nothing to cancel.
        self.js("document.activeElement.blur(); window.scrollTo(0, 0)")
        focused = []
        for _ in range(40):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            focused.append(self.js("return document.activeElement.id || document.activeElement.tagName"))
        self.assertIn("check-input", focused)
        self.assertNotIn("check-cancel", focused)
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        _, _, _, wav_name = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        self.check_file(os.path.join(self.cli_dir, wav_name))
        self.assertEqual(self.js(seen_hidden), [])
        self.assertTrue(self.el("check-cancel").get_property("hidden"))

    def test_the_same_file_again_converts_again(self):
        tap = corpus("GENERIC.tap")
        self.set_options([])
        for _ in range(2):
            before = self.el("convert-status").get_attribute("data-count") or "0"
            self.el("tap-input").send_keys(tap)  # no emptying of the input by the test
            browser.wait_for(lambda: (self.el("convert-status").get_attribute("data-count") or "0") != before,
                             timeout=5, what="a conversion of the same file")
            self.assertEqual(self.el("tap-input").get_property("value"), "")

    def untick(self, id_, ticked=False):
        if self.el(id_).is_selected() != ticked:
            self.el(id_).click()

    def test_stop_after_each_program_changed_during_play(self):
        self.assertEqual(self.convert(corpus("OricKong_en.tap"), []), "done")
        # Ticked during program 1: playback waits after it.
        self.untick("stop-each")
        self.el("play-button").click()
        self.wait_text("now-playing", r'^Program 1 of 3')
        self.el("stop-each").click()
        browser.wait_for(lambda: not self.el("play-message").get_property("hidden"), what="the pause")
        self.assertRegex(self.text("play-message"), r'^Program 1, " Loader_en", has been sent\.')
        self.assertEqual(self.text("now-playing"), 'Paused after program 1 of 3: " Loader_en"')
        # Unticked during program 2: it goes on into program 3.
        self.el("play-button").click()
        self.wait_text("now-playing", r"^Program 2 of 3")
        self.el("stop-each").click()
        self.wait_text("now-playing", r"^Program 3 of 3", timeout=30)
        self.assertTrue(self.el("play-message").get_property("hidden"))
        self.el("stop-button").click()
        # After a part that does not start itself (program 2): no promise that the Oric is back at
        # Ready, since a loader in BASIC may be asking for the next part.
        self.js("brisktone.showPause(1)")
        message = self.text("play-message")
        self.assertIn("It does not start itself. If the Oric shows Ready, type CLOAD", message)
        self.assertNotIn("goes back to Ready", message)
        self.js("document.getElementById('stop-button').click()")

    def test_an_option_changed_during_play_asks_first(self):
        from selenium.webdriver.support import expected_conditions
        from selenium.webdriver.support.ui import WebDriverWait
        self.assertEqual(self.convert(corpus("OricKong_en.tap"), []), "done")
        self.untick("stop-each")
        self.js("document.getElementById('options-box').open = true")
        count = self.el("convert-status").get_attribute("data-count")
        self.el("play-button").click()
        self.wait_text("now-playing", r'^Program 1 of 3')
        self.el("opt-p").click()
        alert = WebDriverWait(self.driver, 5).until(expected_conditions.alert_is_present())
        self.assertIn("stops playback", alert.text)
        alert.dismiss()
        self.assertFalse(self.el("opt-p").is_selected(), "the option is back as it was")
        self.assertEqual(self.el("convert-status").get_attribute("data-count"), count)
        self.assertTrue(self.js("return brisktone.playing()"), "still playing")
        self.el("opt-p").click()
        WebDriverWait(self.driver, 5).until(expected_conditions.alert_is_present()).accept()
        browser.wait_for(lambda: self.el("convert-status").get_attribute("data-count") != count, what="conversion")
        self.assertFalse(self.js("return brisktone.playing()"))
        self.assertTrue(self.el("opt-p").is_selected())
        # Not playing: no question.
        self.el("opt-p").click()
        browser.wait_for(lambda: self.text("options-summary").startswith("none"), what="the options shown")

    def test_a_file_name_is_not_an_option(self):
        _, _, wav, _ = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        self.set_options([])
        for name in ("-p.tap", "-rC0.tap", "a b.tap"):
            with self.subTest(name=name):
                path = os.path.join(self.scratch.name, name)
                with open(corpus("GENERIC.tap"), "rb") as f, open(path, "wb") as out:
                    out.write(f.read())
                self.assertEqual(self.convert(path, []), "done", self.text("console"))
                self.assertEqual(self.download(name[:-4] + ".wav"), wav)

    def test_a_typed_page_is_trimmed_and_checked(self):
        tap = corpus("GENERIC.tap")
        self.set_options([])
        self.choose("tap-input", "convert-status", tap)
        select = self.el("opt-page-mode")
        from selenium.webdriver.support.ui import Select
        Select(select).select_by_value("page")
        for typed, state, page in [(" 9f", "done", "9F"), ("$a0 ", "done", "A0"), ("9", "done", "09"),
                                   ("zz", "error", None), ("9f0", "error", None), ("00", "error", None)]:
            with self.subTest(typed=typed):
                before = self.el("convert-status").get_attribute("data-count")
                box = self.el("opt-page")
                box.clear()
                box.send_keys(typed)
                self.js("document.getElementById('opt-page').dispatchEvent(new Event('change'))")
                browser.wait_for(lambda: self.el("convert-status").get_attribute("data-count") != before, what="convert")
                self.assertEqual(self.js("return document.getElementById('convert-status').dataset.state"), state)
                if page:
                    self.assertIn("using page #%s" % page, self.text("console"))
                elif typed == "00":
                    status, console, _, _ = run_cli(tap, ["-r00"], self.cli_dir)
                    self.assertEqual(self.text("console"), console)
                else:
                    self.assertFalse(self.el("page-note").get_property("hidden"))
                    self.assertIn("is not a page", self.text("page-note"))
        Select(select).select_by_value("auto")

    def test_doubtful_tapes_are_not_green(self):
        good = tap_bytes(0x0500, bytes(range(200)), b"GOOD")
        cases = {"backwards.tap": (tap_bytes(0x0600, bytes(50), b"BACK", end=0x0500), "before"),
                 "cut-short.tap": (good + tap_bytes(0x0800, bytes(300), b"CUT")[:-120], "cut short"),
                 "many.tap": (b"".join(tap_bytes(0x0500 + i, bytes(8), b"P%d" % i) for i in range(45)), "45 programs"),
                 "control-name.tap": (tap_bytes(0x0500, bytes(100), b"\x07\x1b"), "control bytes")}
        self.set_options([])
        for name, (data, words) in cases.items():
            with self.subTest(tap=name):
                path = os.path.join(self.scratch.name, name)
                with open(path, "wb") as f:
                    f.write(data)
                status, console, _, _ = run_cli(path, [], self.cli_dir)
                state = self.convert(path, [])
                if status != 0:
                    self.assertEqual(state, "error", console)
                    continue
                self.assertEqual(state, "warning", self.text("convert-status"))
                self.assertIn(words, self.text("convert-status"))
                self.shot("13-warning-" + name[:-4])
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")

    # ---------- installable, offline, remembered, named ----------

    def test_installable_and_opens_offline(self):
        """The service worker keeps every file: with the server gone, the page opens and converts."""
        import shutil
        site = os.path.join(self.scratch.name, "offline-site")
        shutil.copytree(os.environ.get("SITE", os.path.join(REPO, "build-web", "site")), site)
        server, url = browser.serve(site)
        try:
            self.driver.get(url)
            browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"), what="the page")
            self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller ? done() :
                  navigator.serviceWorker.addEventListener('controllerchange', () => done()));""")
            errors = self.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
            self.assertEqual(errors, [], "not installable")
            kept = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                caches.keys().then((names) => caches.open(names.find((n) => n.startsWith('brisktone-') && n !== 'brisktone-clients')))
                  .then((cache) => cache.keys()).then((requests) => done(requests.map((r) => r.url)));""")
            wanted = [url + f for f in sorted(os.listdir(site)) if f not in ("sw.js", "precache.js")] + [url]
            self.assertEqual(sorted(kept), sorted(wanted))
        finally:
            server.shutdown()
            server.server_close()
        try:
            self.driver.get(url)  # nothing listens there now
            browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"), what="the page offline")
            self.assertEqual(self.choose("tap-input", "convert-status", corpus("GENERIC.tap")), "done")
            self.shot("14-offline")
        finally:
            self.reload()

    def wait_for_worker(self):
        self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller ? done() :
              navigator.serviceWorker.addEventListener('controllerchange', () => done()));""")

    def fetched(self, names):
        """The files as the page's own fetches get them now."""
        return self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            Promise.all(arguments[0].map((n) => fetch(n).then((r) => r.text()))).then(done);""", names)

    def cache_names(self):
        return self.driver.execute_async_script("caches.keys().then(arguments[arguments.length - 1])")

    def test_an_open_tab_keeps_its_build_until_it_reloads(self):
        """Build A loaded, build B deployed: the open tab checks with A's files, and offers to
        reload; reloaded, it is B's, and A's cache goes once no page of A is open."""
        import shutil
        site = os.path.join(self.scratch.name, "update-site")
        shutil.copytree(os.environ.get("SITE", os.path.join(REPO, "build-web", "site")), site)
        names = ["check_worker.js", "app.js", "index.html"]

        def read(name):
            with open(os.path.join(site, name), encoding="utf-8") as f:
                return f.read()
        build_a = [read(n) for n in names]
        _, _, _, wav_name = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        recording = os.path.join(self.cli_dir, wav_name)
        server, url = browser.serve(site)
        try:
            self.driver.get(url)
            browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"), what="the page")
            self.wait_for_worker()
            a = browser.wait_for(lambda: self.js("return document.body.dataset.build"), what="the page's build")
            self.assertEqual(self.cache_names(), ["brisktone-" + a, "brisktone-clients"])
            # Build B: its check worker marks every report, so that a check tells whose files ran it.
            worker = read("check_worker.js")
            marked = "report: mod.UTF8ToString(mod._bt_report()) + \"(build B)\\n\","
            self.assertIn("report: mod.UTF8ToString(mod._bt_report()),", worker)
            with open(os.path.join(site, "check_worker.js"), "w", encoding="utf-8") as f:
                f.write(worker.replace("report: mod.UTF8ToString(mod._bt_report()),", marked))
            b = "b" + a[1:] if a[0] != "b" else "c" + a[1:]
            precache = read("precache.js")
            with open(os.path.join(site, "precache.js"), "w", encoding="utf-8") as f:
                f.write(precache.replace(a, b))
            build_b = [read(n) for n in names]
            self.driver.execute_async_script("brisktone.checkForUpdate().then(arguments[arguments.length - 1])")
            browser.wait_for(lambda: not self.el("update-note").get_property("hidden"), what="the offer to reload")
            self.assertEqual(sorted(self.cache_names()), sorted(["brisktone-" + a, "brisktone-" + b, "brisktone-clients"]))
            self.shot("16-new-build-offered")
            # The open tab is A's through and through: its files, and the workers it starts for a
            # check (the second check's worker started after B came).
            self.assertEqual(self.fetched(names), build_a)
            for _ in range(2):
                status, report = self.check_file(recording)
                self.assertEqual(status, 0, report)
                self.assertNotIn("(build B)", report)
            self.el("update-reload").click()
            browser.wait_for(lambda: self.js("return document.body.dataset.ready === 'true' && document.body.dataset.build"),
                             what="the page reloaded")
            self.assertEqual(self.js("return document.body.dataset.build"), b)
            self.assertTrue(self.el("update-note").get_property("hidden"))
            self.assertEqual(self.fetched(names), build_b)
            status, report = self.check_file(recording)
            self.assertTrue(report.endswith("(build B)\n"), report[-200:])
            # No page of A is open now: the next word from a page drops its cache.
            self.js("navigator.serviceWorker.controller.postMessage({type: 'hello'})")
            browser.wait_for(lambda: sorted(self.cache_names()) == ["brisktone-" + b, "brisktone-clients"],
                             what="build A's cache to go")
        finally:
            server.shutdown()
            server.server_close()
            self.reload()

    def test_no_console_errors_and_an_icon(self):
        self.driver.get_log("browser")  # what earlier tests left
        self.reload()
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        self.assertEqual(self.js("return document.querySelector('link[rel=icon]').getAttribute('href')"), "icon.svg")

    def test_options_are_remembered(self):
        self.set_options([])
        self.untick("stop-each")
        self.el("opt-s").click()
        self.el("stop-each").click()
        try:
            self.reload()
            self.assertTrue(self.el("opt-s").is_selected())
            self.assertTrue(self.el("stop-each").is_selected())
            self.assertIn("standard speed", self.text("options-summary"))
        finally:
            self.js("document.getElementById('options-box').open = true")
            self.untick("opt-s")
            self.untick("stop-each")

    def test_dark_mode_and_plain_words(self):
        colours = {}
        try:
            for scheme in ("light", "dark"):
                self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                            {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
                colours[scheme] = self.js("""const c = (e) => getComputedStyle(e).backgroundColor;
                    return [c(document.body), getComputedStyle(document.body).color, c(document.querySelector('section'))];""")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        luminance = lambda rgb: sum(int(v) for v in re.findall(r"\d+", rgb)[:3])
        self.assertLess(luminance(colours["dark"][0]), 150, colours)
        self.assertGreater(luminance(colours["dark"][1]), 500, colours)
        self.assertGreater(luminance(colours["light"][0]), 600, colours)
        text = self.js("return document.body.textContent")
        self.assertNotIn("(s)", text)
        self.assertIn("at F16 speed, the fast speed most Orics read; it is the default", " ".join(text.split()))

    def test_every_control_has_a_name(self):
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        roles = {"button", "checkbox", "combobox", "textbox", "progressbar", "link", "slider", "radio"}
        named = {}
        for node in nodes:
            role = node.get("role", {}).get("value")
            if role in roles and not node.get("ignored"):
                name = node.get("name", {}).get("value", "")
                self.assertNotEqual(name.strip(), "", "a %s with no name" % role)
                named.setdefault(role, []).append(name)
        self.assertIn("Loader page", named["combobox"])
        self.assertIn("Playback progress", named["progressbar"])
        self.assertIn("Loader page, in hexadecimal", named["textbox"])

    def wait_text(self, id_, pattern, timeout=20):
        return browser.wait_for(lambda: re.search(pattern, self.text(id_)), timeout, what="%s ~ %s" % (id_, pattern))

    def progress(self):
        return float(self.js("return document.getElementById('progress').value"))

    def test_playback_shows_progress_and_each_program(self):
        self.assertEqual(self.convert(corpus("OricKong_en.tap"), []), "done")
        if self.el("stop-each").is_selected():
            self.el("stop-each").click()
        self.el("play-button").click()
        self.wait_text("now-playing", r'^Program 1 of 3: " Loader_en"$')
        first = browser.wait_for(lambda: self.progress() > 0 and self.progress(), what="progress to move")
        self.wait_text("now-playing", r"^Program 2 of 3: \(no name\)$", timeout=15)
        self.assertGreater(self.progress(), first)
        self.assertRegex(self.text("times"), r"^0:0\d played, 0:1\d to go$")
        self.assertRegex(self.text("rate-note"), r"44100 Hz")
        self.shot("04-playing")
        self.el("stop-button").click()
        self.assertEqual(self.progress(), 0)
        self.assertEqual(self.text("now-playing"), "Nothing playing.")

    def test_playback_can_wait_after_each_program(self):
        self.assertEqual(self.convert(corpus("OricKong_en.tap"), []), "done")
        if not self.el("stop-each").is_selected():
            self.el("stop-each").click()
        self.el("play-button").click()
        self.wait_text("play-message", r'^Program 1, " Loader_en", has been sent\. It starts itself\..*CLOAD"".*program 2, \(no name\)\.$')
        self.assertFalse(self.el("play-button").get_property("disabled"))
        paused_at = self.progress()
        time.sleep(0.5)
        self.assertEqual(self.progress(), paused_at)
        self.assertEqual(self.text("now-playing"), 'Paused after program 1 of 3: " Loader_en"')
        self.shot("05-waiting-after-program-1")
        # The pause falls inside the silence after program 1: between its end and program 2's start.
        spans = self.js("return brisktone.converted().spans")
        paused_sample = paused_at * self.js("return brisktone.converted().samples.length")
        self.assertLess(spans[0]["signalEnd"], paused_sample)
        self.assertLess(paused_sample, spans[1]["signalBegin"])
        self.el("play-button").click()
        self.wait_text("now-playing", r"^Program 2 of 3: \(no name\)$")
        self.assertTrue(self.el("play-message").get_property("hidden"))
        self.el("stop-button").click()

    def check_file(self, path):
        state = self.choose("check-input", "check-status", path)
        self.assertEqual(state, "done", self.text("check-status"))
        return int(self.js("return document.getElementById('verdict').dataset.status")), self.text("report")

    def assert_findings_shown(self, expected):
        """The summary box shows what the command line's JSON report holds."""
        shown = self.js("""const f = document.getElementById('findings');
            return {hidden: f.hidden, status: document.getElementById('findings-status').textContent,
                    state: document.getElementById('findings-status').dataset.state,
                    roms: document.getElementById('findings-roms').textContent,
                    margins: document.getElementById('findings-margins').textContent,
                    blocks: [...document.querySelectorAll('#findings-blocks tbody tr')].map(
                      (tr) => [...tr.cells].map((td) => td.textContent))};""")
        self.assertFalse(shown["hidden"])
        self.assertEqual(shown["status"], expected["status"])
        self.assertEqual(shown["state"], {"loads": "done", "may fail": "warning"}.get(expected["status"], "error"))
        self.assertEqual([b[0] for b in shown["blocks"]], [str(b["number"]) for b in expected["blocks"]])
        self.assertEqual([b[2] for b in shown["blocks"]], [b["verdict"] for b in expected["blocks"]])
        self.assertEqual([b[3] for b in shown["blocks"]], [b["cause"]["text"] if b["cause"] else "" for b in expected["blocks"]])
        self.assertEqual([b[1] for b in shown["blocks"]],
                         ['"%s"' % b["name"] if b["name"] else "(no name)" if b["name"] == "" else "(not read)"
                          for b in expected["blocks"]])
        # The ROMs and margins as the text report words them.
        report = self.text("report")
        self.assertIn(" on " + shown["roms"][len("Judged on "):-1] + ".", report)
        m = expected["margins"]
        if m["state"] == "found":
            self.assertEqual(shown["margins"], "Margins: loads from %.1f%% slow to %.1f%% fast." % (abs(m["slow"]) * 100, abs(m["fast"]) * 100))
            self.assertIn("from %.1f%% slow to %.1f%% fast" % (abs(m["slow"]) * 100, abs(m["fast"]) * 100), report)

    def test_check_gives_the_command_lines_verdicts(self):
        status, console, wav, wav_name = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        good = os.path.join(self.cli_dir, wav_name)
        # A dropout of 2000 samples in the middle of the program, as a bad cable or recorder makes.
        damaged = bytearray(wav)
        middle = len(damaged) // 2
        damaged[middle:middle + 2000] = bytes([128]) * 2000
        bad = os.path.join(self.scratch.name, "GENERIC-dropout.wav")
        with open(bad, "wb") as f:
            f.write(damaged)
        for path, expected, verdict, name in [(good, 0, "Every block loads on ", "06-check-loads"),
                                             (bad, 1, "This file will not load; judged on ", "07-check-fails")]:
            with self.subTest(file=os.path.basename(path)):
                cli_status, cli_report = cli_check(path)
                self.assertEqual(cli_status, expected, cli_report)
                page_status, report = self.check_file(path)
                self.assertEqual(page_status, expected)
                self.assertEqual(after_first_line(report), after_first_line(cli_report))
                self.assertTrue(self.text("verdict-result").startswith(verdict), self.text("verdict-result"))
                self.assert_findings_shown(cli_json(path))
                self.assertIn("checked at 44100 Hz, its own rate", self.text("check-status"))
                bars = self.js("return document.querySelectorAll('#chart svg rect.bar').length")
                self.assertGreater(bars, 5)
                self.shot(name)
        # The WAV just converted, checked from its button, and a recording at 48000 Hz from sox.
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        before = self.el("check-status").get_attribute("data-count")
        self.el("check-converted").click()
        browser.wait_for(lambda: self.el("check-status").get_attribute("data-count") != before, what="check")
        self.assertEqual(self.js("return document.getElementById('verdict').dataset.status"), "0")

    def test_the_chart_shows_the_classes_as_the_loader_has_them(self):
        _, _, _, wav_name = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        self.check_file(os.path.join(self.cli_dir, wav_name))
        chart = self.js("""const svg = document.querySelector('#chart svg'), box = svg.viewBox.baseVal;
            const x = (us) => (us - 40) / 240 * box.width;  // the histogram's 40 to 280 us
            return {bands: [...svg.querySelectorAll('rect.band')].map(r => [Number(r.dataset.class),
                      r.x.baseVal.value, r.x.baseVal.value + r.width.baseVal.value]),
                    written: [...svg.querySelectorAll('line.written')].map(l => [Number(l.dataset.us), l.x1.baseVal.value]),
                    labels: [...svg.querySelectorAll('text')].map(t => { const b = t.getBBox();
                      return [t.textContent, b.x, b.x + b.width]; }),
                    width: box.width, x250: x(250), x: [68, 91, 113, 136, 159, 181, 204].map(x)};""")
        self.assertEqual([b[0] for b in chart["bands"]], [3, 4, 5, 6, 7, 8, 9])
        self.assertLessEqual(max(b[2] for b in chart["bands"]), chart["x250"] + 1e-6, "a band past the longest class")
        self.assertEqual([round(w[0]) for w in chart["written"]], [68, 91, 113, 136, 159, 181, 204])
        for (us, x), band in zip(chart["written"], chart["bands"]):
            self.assertTrue(band[1] < x < band[2], "written %g us outside its band" % us)
        for text, left, right in chart["labels"]:
            self.assertGreaterEqual(left, 0, text)
            self.assertLessEqual(right, chart["width"], text)
        self.assertIn("40 µs", [t[0] for t in chart["labels"]])
        self.assertIn("280", [t[0] for t in chart["labels"]])
        self.assertNotIn("middle of its band", self.text("chart-box"))
        self.js("document.getElementById('chart-box').scrollIntoView()")
        self.driver.save_screenshot(os.path.join(ARTIFACTS, "15-chart.png"))

    def test_check_decodes_recordings_at_their_own_rate(self):
        _, _, _, wav_name = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        good = os.path.join(self.cli_dir, wav_name)
        at_48k = os.path.join(self.scratch.name, "GENERIC-48k.wav")
        subprocess.run(["sox", "-V1", good, "-b", "16", "-r", "48000", at_48k], check=True)
        folder = self.scratch.name
        # Recordings as real tools write them; lossless ones must still load.
        cases = [("GENERIC-48k.flac", ["sox", "-V1", good, "-b", "16", "-r", "48000", "F"], 48000, True),
                 ("GENERIC-22k.wav", ["sox", "-V1", good, "-b", "16", "-r", "22050", "F"], 22050, False),
                 ("GENERIC-48k.ogg", ["oggenc", "-Q", "-q", "10", "-o", "F", at_48k], 48000, False),
                 ("GENERIC-32k.mp3", ["lame", "--quiet", "-b", "320", "--resample", "32", good, "F"], 32000, False)]
        for name, command, rate, lossless in cases:
            with self.subTest(file=name):
                path = os.path.join(folder, name)
                subprocess.run([path if part == "F" else part for part in command], check=True)
                page_status, report = self.check_file(path)
                self.assertIn("checked at %d Hz, its own rate" % rate, self.text("check-status"))
                self.assertRegex(report, r"^%s: [^\n]+, mono at %d Hz, " % (re.escape(name), rate))
                self.assertIn(page_status, (0, 1) if not lossless else (0,), report)
                self.assertIn("Result: ", report)
        self.shot("09-check-recording")
        not_audio = os.path.join(folder, "notes.mp3")
        with open(not_audio, "wb") as f:
            f.write(b"not audio at all")
        self.assertEqual(self.choose("check-input", "check-status", not_audio), "error")
        self.assertIn("cannot decode this file", self.text("check-status"))

    def test_a_recording_the_browser_decodes_says_why_its_level_may_differ(self):
        _, _, _, wav_name = run_cli(corpus("GENERIC.tap"), [], self.cli_dir)
        folder = self.scratch.name
        # Played near full scale and encoded lossily: the decoded waveform overshoots full scale.
        hot = os.path.join(folder, "GENERIC-hot-48k.wav")
        subprocess.run(["sox", "-V1", os.path.join(self.cli_dir, wav_name), "-b", "16", "-r", "48000", hot,
                        "gain", "-n", "-0.1"], check=True)
        mp3, ogg, flac = (os.path.join(folder, "GENERIC-hot." + e) for e in ("mp3", "ogg", "flac"))
        subprocess.run(["lame", "--quiet", "-b", "128", hot, mp3], check=True)
        subprocess.run(["oggenc", "-Q", "-q", "4", "-o", ogg, hot], check=True)
        subprocess.run(["sox", "-V1", hot, flac], check=True)
        peak = lambda report: float(re.search(r"\n  Level: peak (-?[\d.]+) dBFS", report).group(1))
        for path, format in [(mp3, "MP3"), (ogg, "Ogg Vorbis"), (flac, None), (hot, None)]:
            with self.subTest(file=os.path.basename(path)):
                _, report = self.check_file(path)
                lines = report.split("\n")
                said = [i for i, line in enumerate(lines) if line.startswith("  Decoded by this browser")]
                if format is None:
                    self.assertEqual(said, [], report)
                    self.assertNotIn("browser decoded", self.text("check-status"))
                    continue
                self.assertEqual(len(said), 1, report)
                self.assertTrue(lines[said[0]].startswith("  Decoded by this browser (%s), not by the command line's reader" % format))
                # Right after the level and its advice.
                self.assertRegex(lines[said[0] - 1], r"^  (Level: |loudness|The level is very low)")
                self.assertIn("The browser decoded it: its level may differ from the command line's (the report says why).",
                              self.text("check-status"))
                _, cli_report = cli_check(path)
                print("%s: peak %.1f dBFS on the page, %.1f dBFS by brisktone-check"
                      % (os.path.basename(path), peak(report), peak(cli_report)))
                if format == "MP3":
                    # Chromium's decoder limits the samples to full scale; the command line's reader keeps the peaks.
                    self.assertEqual(peak(report), 0.0, report)
                    self.assertGreater(peak(cli_report), 0.5, cli_report)
                    self.assertIn("This browser's decoder limits the samples to full scale: the command line's reader "
                                  "keeps the peaks beyond it", " ".join(report.split()))
        self.shot("17-check-decoded-by-the-browser")

    def test_bad_files_get_the_command_lines_message(self):
        folder = self.scratch.name
        rng = random.Random(12)
        files = {"notes.txt": b"This is not a tape image.\n", "empty.tap": b"",
                 "random.tap": bytes(rng.getrandbits(8) for _ in range(5 * 1024 * 1024))}
        for name, data in files.items():
            with self.subTest(file=name):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(data)
                status, console, _, _ = run_cli(path, [], self.cli_dir)
                state = self.convert(path, [])
                self.assertEqual(self.text("console"), console)
                if status == 0:
                    self.assertEqual(state, "empty")
                    self.assertIn("holds no Oric program", self.text("convert-status"))
                else:
                    self.assertEqual(state, "error")
                    self.assertIn("was not converted", self.text("convert-status"))
                self.assertTrue(self.el("convert-result").get_property("hidden"))
                self.assertTrue(self.el("play-button").get_property("disabled"))
                self.shot("08-bad-file-" + name.replace(".", "-"))
        self.assertIn("No memory page is free for the loader in random.tap", self.text("console"))
        # Still usable: the next file converts as ever.
        status, console, wav, wav_name = run_cli(corpus("TPRIX.tap"), [], self.cli_dir)
        self.assertEqual(self.convert(corpus("TPRIX.tap"), []), "done")
        self.assertEqual(self.download(wav_name), wav)

    def playable(self):
        """What can be played or downloaded now: each control's name, when it is on."""
        return self.js("""const on = [];
            if (!document.getElementById('play-button').disabled) on.push('play');
            const link = document.getElementById('download');
            if (link.hasAttribute('href') && link.getAttribute('aria-disabled') !== 'true') on.push('download');
            if (!document.getElementById('download-48k').disabled) on.push('download-48k');
            return on;""")

    def test_a_failed_conversion_leaves_nothing_to_play_or_download(self):
        from selenium.webdriver.support.ui import Select
        folder = self.scratch.name
        rng = random.Random(7)
        random_tap = os.path.join(folder, "noise.tap")
        with open(random_tap, "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(5 * 1024 * 1024)))
        text = os.path.join(folder, "readme.tap")
        with open(text, "wb") as f:
            f.write(b"This is not a tape image.\n")
        everything = ["play", "download", "download-48k"]
        self.driver.get_log("browser")  # what earlier tests left
        self.set_options([])
        # Each way a conversion fails, after a good one: the loader page typed wrong, the
        # converter's refusal, a file with no program in it.
        for failure in ("page", "converter", "empty"):
            with self.subTest(failure=failure):
                self.assertEqual(self.convert(corpus("TPRIX.tap"), []), "done")
                self.assertEqual(self.playable(), everything)
                before = self.el("convert-status").get_attribute("data-count")
                if failure == "page":
                    Select(self.el("opt-page-mode")).select_by_value("page")
                    browser.wait_for(lambda: self.el("convert-status").get_attribute("data-count") != before,
                                     what="the conversion at page 9F")
                    before = self.el("convert-status").get_attribute("data-count")
                    box = self.el("opt-page")
                    box.clear()
                    box.send_keys("zz")
                    self.js("document.getElementById('opt-page').dispatchEvent(new Event('change'))")
                    browser.wait_for(lambda: self.el("convert-status").get_attribute("data-count") != before,
                                     what="the conversion at page zz")
                    state = self.el("convert-status").get_attribute("data-state")
                else:
                    state = self.choose("tap-input", "convert-status", random_tap if failure == "converter" else text)
                # The converter refuses a file with no program in it, as it refuses the others.
                self.assertEqual(state, "error", self.text("convert-status"))
                self.assertEqual(self.playable(), [])
                # Pressed all the same, as a script or an impatient thumb might: nothing plays, nothing breaks.
                self.js("document.getElementById('play-button').click()")
                self.assertFalse(self.js("return brisktone.playing()"))
                self.assertTrue(self.el("stop-button").get_property("disabled"))
                self.assertEqual([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"], [])
                if failure == "page":
                    self.set_options([])
        self.assertEqual(self.convert(corpus("TPRIX.tap"), []), "done")
        self.assertEqual(self.playable(), everything)

    def render(self, rate):
        """The page's playback rendered offline at rate Hz, as the bytes of a 16-bit WAV file,
        handed back through the driver in base64."""
        encoded = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            brisktone.renderPlayback(arguments[0]).then((samples) => {
              const bytes = BriskWav.encode16(samples, arguments[0]);
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
              }
              done(btoa(text));
            }, (error) => done('error: ' + error));""", rate)
        self.assertFalse(encoded.startswith("error: "), encoded)
        return base64.b64decode(encoded)

    def oric_loads(self, rom, tap, wav, cload_each):
        command = [os.path.join(NATIVE, "tests", "oric", "oric_bench"), "--roms", ORIC_ROMS, "--rom", rom,
                   "--tap", tap, wav] + (["--cload-each"] if cload_each else [])
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode == 0, done.stdout

    def checker_margins(self, tap, wav):
        """brisktone-check with the real ROMs: (loads, slow %, fast %, the margins line)."""
        done = subprocess.run([os.path.join(NATIVE, "brisktone-check"), "--roms", ORIC_ROMS, "--tap", tap, wav],
                              capture_output=True, text=True)
        line = next((l.strip() for l in done.stdout.splitlines() if l.strip().startswith("Margins:")), "")
        found = re.search(r"from ([\d.]+)% slow to ([\d.]+)% fast", line)
        return (done.returncode == 0, float(found.group(1)) if found else None,
                float(found.group(2)) if found else None, line or done.stdout[-300:])

    def test_rendered_playback_on_the_emulated_oric(self):
        """The page's playback at 44100 Hz, and its own rendering at 48000 and 96000 Hz (what it plays
        when the browser gives it a context at that rate), into the full bench with both real ROMs."""
        if not ORIC_ROMS:
            self.skipTest("ORIC_ROMS names no folder of Oric ROMs")
        import concurrent.futures
        self.js("window.scrollTo(0, 0)")
        jobs = []  # (name, options, rate, tap, wav path)
        started = time.monotonic()
        for name in ("GENERIC.tap", "combat.tap", "flappy.tap"):
            for options in ([], ["-s"]):
                tap = corpus(name)
                status, _, wav, wav_name = run_cli(tap, options, self.cli_dir)
                self.assertEqual(status, 0)
                kept = os.path.join(ARTIFACTS, "wav-%s%s" % ("".join(options), wav_name))
                with open(kept, "wb") as f:
                    f.write(wav)
                jobs.append((name, options, 44100, tap, kept))
                self.assertEqual(self.convert(tap, options), "done")
                for rate in (44100, 48000, 96000):
                    rendered = self.render(rate)
                    # The lead-in, then the WAV: at 44100 Hz its own samples, unchanged.
                    lead = BRISK_LEAD_IN * rate
                    self.assertEqual(len(rendered), 44 + 2 * (lead + -(-(len(wav) - 44) * rate // 44100)))
                    path = os.path.join(ARTIFACTS, "render-%d-%s%s" % (rate, "".join(options), wav_name))
                    with open(path, "wb") as f:
                        f.write(rendered)
                    if rate == 44100:
                        samples = [int.from_bytes(rendered[44 + 2 * i:46 + 2 * i], "little", signed=True)
                                   for i in range(lead, lead + 20000, 97)]
                        self.assertEqual(samples, [round((b - 128) / 128 * 32767)
                                                   for b in wav[44:44 + 20000:97]])
                    else:
                        jobs.append((name, options, rate, tap, path))
        began = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(lambda j: self.checker_margins(j[3], j[4]), jobs))
        print("renders %.1f s, checks %.1f s" % (began - started, time.monotonic() - began))
        table = {}
        for (name, options, rate, _, _), result in zip(jobs, results):
            table[(name, " ".join(options), rate)] = result
            print("%-11s %-2s %6d Hz: %s" % (name, " ".join(options), rate, result[3]))
        for (name, options, rate), (loads, slow, fast, line) in table.items():
            with self.subTest(tap=name, options=options, rate=rate):
                self.assertTrue(loads, line)
                self.assertIsNotNone(fast, line)
                base = table[(name, options, 44100)]
                self.assertLessEqual(abs(slow - base[1]), 0.1 + 1e-9, line)
                self.assertLessEqual(abs(fast - base[2]), 0.1 + 1e-9, line)
        claimed = self.js("return BriskMeasured.rendered")
        self.assertEqual(sorted(int(r) for r in claimed), [48000, 96000], "web/measured.js claims other rates")

    def test_an_output_that_wakes_up_loses_the_lead_in(self):
        """An output that drops its first 0.5 s (Bluetooth, HDMI, a phone leaving power saving): the
        page's playback, lead-in first, still loads; the WAV alone loses its leader and does not."""
        if not ORIC_ROMS:
            self.skipTest("ORIC_ROMS names no folder of Oric ROMs")
        tap = corpus("GENERIC.tap")
        status, _, wav, wav_name = run_cli(tap, [], self.cli_dir)
        self.assertEqual(self.convert(tap, []), "done")
        rendered = self.render(44100)
        dropped = 22050  # samples: 0.5 s at 44100 Hz
        header = lambda data, bits: (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " +
                                     bytes([16, 0, 0, 0, 1, 0, 1, 0]) + (44100).to_bytes(4, "little") +
                                     (44100 * bits // 8).to_bytes(4, "little") + bytes([bits // 8, 0, bits, 0]) +
                                     b"data" + len(data).to_bytes(4, "little") + data)
        files = {"page": header(rendered[44 + 2 * dropped:], 16), "wav": header(wav[44 + dropped:], 8)}
        for what, data in files.items():
            path = os.path.join(ARTIFACTS, "first-half-second-dropped-%s-%s" % (what, wav_name))
            with open(path, "wb") as f:
                f.write(data)
            for rom in ("1.0", "1.1"):
                loads, out = self.oric_loads(rom, tap, path, False)
                print("first 0.5 s dropped, %s, ROM %s: %s" % (what, rom, out.strip().splitlines()[-1][:90]))
                self.assertEqual(loads, what == "page", out)

    def test_a_context_at_another_rate_plays_the_pages_rendering(self):
        """A browser that refuses 44100 Hz: the buffer played is the page's own rendering at the
        context's rate, never the WAV's samples for the browser to interpolate."""
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        try:
            for rate in (48000, 96000):
                self.js("brisktone.askContextRate(arguments[0])", rate)
                self.el("play-button").click()
                got = self.js("""const b = brisktone.playerBuffer(), x = b.getChannelData(0);
                                 return [b.sampleRate, b.length, Array.from(x.subarray(200000, 200040))];""")
                self.el("stop-button").click()
                self.assertEqual(got[0], rate)
                wav_length = self.js("return brisktone.converted().samples.length")
                self.assertEqual(got[1], -(-wav_length * rate // 44100))
                rendered = self.driver.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    brisktone.renderPlayback(arguments[0]).then((x) => {
                      const at = arguments[0] * BriskPlayer.LEAD_IN + 200000;
                      done(Array.from(x.subarray(at, at + 40)));
                    });""", rate)
                self.assertEqual(got[2], rendered)
                # Not a buffer source's interpolation: between the WAV's two levels, levels of its own.
                self.assertGreater(len(set(round(v, 4) for v in got[2])), 10)
                self.assertIn("the page plays at %d Hz" % rate, self.text("rate-note"))
        finally:
            self.js("brisktone.askContextRate(44100)")

    def test_the_rate_note_tells_each_case(self):
        cases = [((44100, 44100), ["plays at 44100 Hz, the WAV's own rate", "nothing is converted"], ["NOT load"]),
                 ((48000, 44100), ["runs at 48000 Hz", "the browser converts that to 48000 Hz", "sound effects off",
                                   "WAV for a 48 kHz player"], ["Measured", "NOT load"]),
                 ((48000, 48000), ["would not play at 44100 Hz", "plays at 48000 Hz", "own exact rendering",
                                   "Measured: at 48000 Hz this rendering loads", "margins"], ["NOT load"]),
                 ((96000, 96000), ["plays at 96000 Hz", "Measured: at 96000 Hz"], []),
                 ((32000, 32000), ["plays at 32000 Hz", "measured at 48000 and 96000 Hz, not at 32000 Hz"], ["loads on"])]
        for (device, context), present, absent in cases:
            with self.subTest(device=device, context=context):
                self.js("brisktone.showRates(arguments[0], arguments[1])", device, context)
                note = self.text("rate-note")
                for words in present:
                    self.assertIn(words, note)
                for words in absent:
                    self.assertNotIn(words, note)
        self.js("brisktone.showRates(48000, 48000)")
        self.shot("10-page-rendering-at-48k")

    def test_a_wav_for_a_48k_player(self):
        self.assertEqual(self.convert(corpus("GENERIC.tap"), []), "done")
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))
        self.el("download-48k").click()
        data = browser.wait_for_download(self.downloads, "GENERIC-48kHz.wav")
        self.assertEqual(data[22:24], b"\x01\x00")                      # mono
        self.assertEqual(int.from_bytes(data[24:28], "little"), 48000)
        self.assertEqual(int.from_bytes(data[34:36], "little"), 16)
        rendered = self.render(48000)
        # The page's rendering at 48 kHz, without the lead-in.
        self.assertEqual(data[44:], rendered[44 + 2 * 48000 * BRISK_LEAD_IN:])


if __name__ == "__main__":
    unittest.main()
