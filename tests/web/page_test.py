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


def tapinfo_programs(tap):
    """(name, start, end, size, auto-run) of each program, as the corpus's own lister gives them."""
    out = subprocess.run([sys.executable, corpus("tapinfo.py"), "--md", tap], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines()[2:]:
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        name = cells[6][1:-1] if cells[6].startswith("`") else ""
        rows.append((name, cells[2], cells[3], int(cells[7].split()[0]), cells[5].endswith("(auto)")))
    return rows


def after_first_line(text):
    return text.split("\n", 1)[1]


class Page(unittest.TestCase):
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

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()
        cls.scratch.cleanup()

    @classmethod
    def js(cls, script, *args):
        return cls.driver.execute_script(script, *args)

    def el(self, id_):
        return self.driver.find_element("id", id_)

    def text(self, id_):
        return self.js("return document.getElementById(arguments[0]).textContent", id_)

    def shot(self, name):
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, name + ".png"))

    def set_options(self, options):
        """Sets the page's controls to the command-line options (the page converts again on a change)."""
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
                self.assertEqual(self.convert(corpus(name), []), "done")
                rows = self.program_rows()
                listed = [(r[1][1:-1] if r[1].startswith('"') else "", r[2].split("–")[0], r[2].split("–")[1],
                           int(r[3].split()[0]), r[4] == "yes") for r in rows]
                self.assertEqual(listed, tapinfo_programs(corpus(name)))
                # Each program's load time: the program's stretch of the WAV, which the loads add up to.
                loads = [float(r[5].split()[0]) for r in rows]
                self.assertTrue(all(t > 0.5 for t in loads), rows)
                self.assertLess(sum(loads), float(re.search(r"plays for ([\d.]+) s", self.text("wav-summary")).group(1)))
        self.assertEqual(self.convert(corpus("fich-G.tap"), []), "done")
        self.assertIn("8801 (only 8800 in the file)", self.program_rows()[0][3])
        self.shot("03-programs")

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
        for path, expected, verdict, name in [(good, 0, "Every block loads.", "06-check-loads"),
                                             (bad, 1, "This file will not load. At ", "07-check-fails")]:
            with self.subTest(file=os.path.basename(path)):
                cli_status, cli_report = cli_check(path)
                self.assertEqual(cli_status, expected, cli_report)
                page_status, report = self.check_file(path)
                self.assertEqual(page_status, expected)
                self.assertEqual(after_first_line(report), after_first_line(cli_report))
                self.assertTrue(self.text("verdict").startswith(verdict), self.text("verdict"))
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

    def render(self, rate):
        """The page's playback rendered offline at rate Hz, as a 16-bit WAV file."""
        encoded = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            brisktone.renderPlayback(arguments[0]).then((samples) => {
              const bytes = BriskWav.encode16(samples, arguments[0]);
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              done(btoa(text));
            });""", rate)
        return base64.b64decode(encoded)

    def oric_loads(self, rom, tap, wav, cload_each):
        command = [os.path.join(NATIVE, "tests", "oric", "oric_bench"), "--roms", ORIC_ROMS, "--rom", rom,
                   "--tap", tap, wav] + (["--cload-each"] if cload_each else [])
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode == 0, done.stdout

    def test_rendered_playback_on_the_emulated_oric(self):
        if not ORIC_ROMS:
            self.skipTest("ORIC_ROMS names no folder of Oric ROMs")
        self.js("window.scrollTo(0, 0)")
        results = {}
        cases = [("GENERIC.tap", [], False), ("combat.tap", [], False), ("OricKong_en.tap", ["-p"], True)]
        for rate in (44100, 48000):
            results[rate] = True
            for name, options, cload_each in cases:
                tap = corpus(name)
                status, _, wav, wav_name = run_cli(tap, options, self.cli_dir)
                self.assertEqual(self.convert(tap, options), "done")
                rendered = self.render(rate)
                path = os.path.join(ARTIFACTS, "render-%d-%s" % (rate, wav_name))
                with open(path, "wb") as f:
                    f.write(rendered)
                for rom in ("1.0", "1.1"):
                    # The WAV itself loads: what the render does is then the browser's doing.
                    baseline, out = self.oric_loads(rom, tap, os.path.join(self.cli_dir, wav_name), cload_each)
                    self.assertTrue(baseline, out)
                    loads, out = self.oric_loads(rom, tap, path, cload_each)
                    last = out.strip().splitlines()[-1] if out.strip() else "no output"
                    print("render at %d Hz, %s %s, ROM %s: %s" % (rate, name, " ".join(options), rom,
                                                                   "loads" if loads else last[:100]))
                    results[rate] = results[rate] and loads
        self.assertTrue(results[44100], "the page's own playback at 44100 Hz must load")
        claimed = self.js("return BriskMeasured")
        for rate, loads in results.items():
            self.assertEqual(claimed[str(rate)]["loads"], loads, "web/measured.js says otherwise for %d Hz" % rate)
        # What a device whose output runs at 48 kHz is told, and one that plays at 44.1 kHz.
        self.js("brisktone.showRates(48000, 44100)")
        note = self.text("rate-note")
        self.assertIn("resamples the WAV from 44100 Hz to 48000 Hz", note)
        self.assertEqual("does NOT load" in note, not results[48000], note)
        self.shot("10-device-at-48k")
        self.js("brisktone.showRates(44100, 44100)")
        self.assertIn("nothing is resampled", self.text("rate-note"))


if __name__ == "__main__":
    unittest.main()
