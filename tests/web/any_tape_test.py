"""Any Oric tape checked on the page, in headless Chromium: castool's standard tapes at 4800 Hz and
as players and resamplers make them, slow tapes, and "Download the TAP read", each against
brisktone-check and brisktone-check --save-tap on the same file.

Environment as for page_test.py (scripts/web.sh test sets it): SITE, NATIVE_BUILD, ARTIFACTS.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from page_test import ARTIFACTS, NATIVE, REPO, after_first_line, cli_check, corpus  # noqa: E402

SITE = os.environ.get("SITE", os.path.join(REPO, "build-web", "site"))
ROM_TAPE_WAV = os.path.join(NATIVE, "tests", "rom_tape_wav")


def run(*command):
    subprocess.run(list(command), check=True, capture_output=True)


def cli_save_tap(path, folder):
    """brisktone-check --save-tap of path: its exit status and the TAP file's bytes."""
    tap = os.path.join(folder, "cli-read.tap")
    if os.path.exists(tap):
        os.remove(tap)
    done = subprocess.run([os.path.join(NATIVE, "brisktone-check"), "--save-tap", tap, path], capture_output=True)
    with open(tap, "rb") as f:
        return done.returncode, f.read()


def cli_doubtful(path):
    """The doubtful bytes the command line's JSON report lists, as (address, why)."""
    done = subprocess.run([os.path.join(NATIVE, "brisktone-check"), "--json", path], capture_output=True)
    report = json.loads(done.stdout.decode("utf-8", "surrogateescape"))
    return [(d["address"], d["why"]) for b in report["blocks"] for d in b.get("doubtful_bytes") or []]


def tap_programs(data):
    """The programs of a TAP file's bytes: (type, auto-run, start, end, name, data) each, the sync
    bytes ahead of each left out (tools write different numbers of them)."""
    programs, at = [], 0
    while at < len(data):
        while at < len(data) and data[at] == 0x16:
            at += 1
        if at == len(data):
            break
        if data[at] != 0x24:
            raise AssertionError("no $24 at %d of the TAP file" % at)
        header = data[at + 1:at + 10]
        name_end = data.index(0, at + 10)
        start, end = header[6] << 8 | header[7], header[4] << 8 | header[5]
        body = data[name_end + 1:name_end + 1 + end - start + 1]
        programs.append((header[2], header[3], start, end, data[at + 10:name_end], body))
        at = name_end + 1 + len(body)
    return programs


def held(source, target, rate):
    """source played by a player that holds each sample, written at rate."""
    with wave.open(source, "rb") as w:
        params, frames = w.getparams(), w.readframes(w.getnframes())
    samples = [frames[i:i + 2] for i in range(0, len(frames), 2)]
    count = len(samples) * rate // params.framerate
    with wave.open(target, "wb") as w:
        w.setparams(params._replace(framerate=rate, nframes=count))
        w.writeframes(b"".join(samples[i * params.framerate // rate] for i in range(count)))


class PageAnyTape(browser.PageCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        os.makedirs(ARTIFACTS, exist_ok=True)
        cls.scratch = tempfile.TemporaryDirectory(prefix="brisktone-tape-")
        cls.downloads = os.path.join(cls.scratch.name, "downloads")
        os.makedirs(cls.downloads)
        cls.server, cls.url = browser.serve(SITE)
        cls.driver = browser.start_chromium(os.path.join(cls.scratch.name, "profile"), cls.downloads)
        cls.driver.get(cls.url)
        browser.wait_for(lambda: cls.js("return document.body.dataset.ready === 'true'"), what="the page to load")


    def path(self, name):
        return os.path.join(self.scratch.name, name)

    def text(self, id_):
        return self.js("return document.getElementById(arguments[0]).textContent", id_)

    def count(self):
        return self.js("return document.getElementById('check-status').dataset.count || '0'")

    def start_check(self, path):
        """Chooses a recording as a person does; returns the count its result will change."""
        before = self.count()
        self.js("document.getElementById('check-input').value = ''")
        self.driver.find_element("id", "check-input").send_keys(path)
        return before

    def finish(self, before, timeout=180):
        browser.wait_for(lambda: self.count() != before, timeout, what="the check's result")
        return self.js("return document.getElementById('check-status').dataset.state")

    def check(self, path):
        """The page's exit status and report of path, checked to its end."""
        state = self.finish(self.start_check(path))
        self.assertEqual(state, "done", self.text("check-status"))
        return int(self.js("return document.getElementById('verdict').dataset.status")), self.text("report")

    def tap_offered(self):
        """What the page offers of the TAP read: None when nothing, else its name and doubtful count."""
        shown = self.js("""const box = document.getElementById('tap-read'), link = document.getElementById('download-tap');
            return {hidden: box.hidden, href: link.hasAttribute('href'), off: link.getAttribute('aria-disabled') === 'true',
                    name: link.download, doubtful: document.getElementById('tap-read-note').dataset.doubtful};""")
        if shown["hidden"]:
            self.assertFalse(shown["href"], "a hidden download still has its file")
            self.assertTrue(shown["off"])
            return None
        self.assertTrue(shown["href"] and not shown["off"], shown)
        return shown["name"], int(shown["doubtful"])

    def download_tap(self, name):
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))
        self.driver.find_element("id", "download-tap").click()
        return browser.wait_for_download(self.downloads, name)

    def assert_as_the_command_line(self, path, rate):
        """Checks path on the page: the command line's report and status, and the TAP it writes
        with --save-tap; returns the page's status, report and TAP."""
        status, report = self.check(path)
        cli_status, cli_report = cli_check(path)
        self.assertEqual(status, cli_status, report)
        self.assertEqual(after_first_line(report), after_first_line(cli_report))
        self.assertIn("checked at %d Hz, its own rate." % rate, self.text("check-status"))
        name = os.path.splitext(os.path.basename(path))[0] + ".tap"
        offered = self.tap_offered()
        self.assertIsNotNone(offered, "no TAP offered after reading programs: " + report)
        self.assertEqual(offered, (name, len(cli_doubtful(path))))
        tap = self.download_tap(name)
        save_status, cli_tap = cli_save_tap(path, self.scratch.name)
        self.assertEqual(save_status, cli_status)
        self.assertEqual(tap, cli_tap, "the page's TAP is not brisktone-check --save-tap's")
        return status, report, tap

    # ---------------------------------------------------------------------------------------

    def rom_tape_cases(self):
        """(file, its rate, the TAP it was made from, whether it loads and gives back that TAP's
        programs): castool's tapes as players and resamplers make them, and slow tapes as the
        checker's own tests write them; a WAV file the page's worker reads, any other file the browser
        decodes."""
        generic, kong, rl, tprix = (corpus(n) for n in ("GENERIC.tap", "OricKong_en.tap", "rl.bas.tap", "TPRIX.tap"))
        castool = {}
        for tap in (generic, kong):
            castool[tap] = self.path(os.path.basename(tap)[:-4] + "-castool.wav")
            run("castool", "convert", "oric", tap, castool[tap])
        made = [("GENERIC-4800.flac", ["sox", castool[generic], "F"]),
                ("GENERIC-sox-48000.flac", ["sox", "-V1", castool[generic], "-r", "48000", "F"]),
                ("GENERIC-sox-44100.wav", ["sox", "-V1", castool[generic], "-r", "44100", "F"]),
                ("rl.bas-slow.wav", [ROM_TAPE_WAV, "slow", "44100", rl, "F"]),
                ("TPRIX-slow-48000.wav", [ROM_TAPE_WAV, "slow", "48000", tprix, "F"]),
                ("TPRIX-slow-48000.flac", ["sox", self.path("TPRIX-slow-48000.wav"), "F"])]
        for name, command in made:
            run(*[self.path(name) if part == "F" else part for part in command])
        held(castool[generic], self.path("GENERIC-held-44100.wav"), 44100)
        # A resampler's filter takes castool's 2400 Hz to the edge of its band: the tape does not
        # load, and what was read is offered all the same.
        return [(castool[generic], 4800, generic, True), (self.path("GENERIC-4800.flac"), 4800, generic, True),
                (self.path("GENERIC-held-44100.wav"), 44100, generic, True),
                (self.path("GENERIC-sox-48000.flac"), 48000, generic, False),
                (self.path("GENERIC-sox-44100.wav"), 44100, generic, False),
                (castool[kong], 4800, kong, True),
                (self.path("rl.bas-slow.wav"), 44100, rl, True),
                (self.path("TPRIX-slow-48000.flac"), 48000, tprix, True)]

    def test_rom_format_tapes_get_the_command_lines_report_and_tap(self):
        for path, rate, tap, loads in self.rom_tape_cases():
            with self.subTest(file=os.path.basename(path)):
                status, report, read = self.assert_as_the_command_line(path, rate)
                slow = "-slow" in path
                self.assertIn("the ROM's slow format (CSAVE ,S): load it with CLOAD\"\",S" if slow
                              else "the ROM's fast format (CSAVE): load it with CLOAD\"\"", report)
                if rate == 4800:
                    # The player it needs, in the report and under the headline.
                    self.assertIn("At 4800 Hz, the file is judged as a player that holds each sample plays it", report)
                    self.assertTrue(self.text("verdict-advice").endswith(
                        "sox) takes the fast format's 2400 Hz, half of 4800 Hz, to the edge of its band: its periods "
                        "spread into the ROM's limits and pulses are lost, and the tape does not load. For any player, "
                        "convert the TAP with brisktone."), self.text("verdict-advice"))
                    self.assertFalse(self.js("return document.getElementById('verdict-advice').hidden"))
                with open(tap, "rb") as f:
                    want = tap_programs(f.read())
                if not loads:
                    self.assertEqual(status, 1, report)
                    self.assertIn("WILL NOT LOAD", report)
                    self.assertEqual(len(tap_programs(read)), len(want))
                    continue
                self.assertEqual(tap_programs(read), want)
                self.assertNotIn("doubtful", report)
                # OricKong's BASIC loader on ROM 1.0 included: the person's CLOAD"" comes as the
                # next part's sync plays, with time to spare, and the real ROMs load it so.
                self.assertEqual(status, 0, report)
                self.assertNotIn("bytes of it are doubtful", self.text("tap-read-note"))
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, "30-check-slow-tape-tap-read.png"))

    def test_our_own_wavs_give_back_their_taps_programs(self):
        for name, options in [("GENERIC.tap", []), ("OricKong_en.tap", ["-p", "-m"])]:
            with self.subTest(tap=name, options=options):
                tap = corpus(name)
                wav = self.path("%s%s.wav" % (name[:-4], "".join(options)))
                run(os.path.join(NATIVE, "brisktone"), *options, tap, wav)
                _, report, read = self.assert_as_the_command_line(wav, 44100)
                self.assertNotIn("the ROM's fast format", report)
                with open(tap, "rb") as f:
                    self.assertEqual(tap_programs(read), tap_programs(f.read()))

    def test_doubtful_bytes_are_listed_and_the_tap_is_written_all_the_same(self):
        original = corpus("GENERIC.tap")
        clean = self.path("GENERIC-castool.wav")
        run("castool", "convert", "oric", original, clean)
        # Five samples of silence a third of the way in: one byte's parity is lost.
        with wave.open(clean, "rb") as w:
            params, frames = w.getparams(), bytearray(w.readframes(w.getnframes()))
        at = len(frames) // 6 * 2
        frames[at:at + 10] = bytes(10)
        damaged = self.path("GENERIC-damaged.wav")
        with wave.open(damaged, "wb") as w:
            w.setparams(params)
            w.writeframes(bytes(frames))
        doubtful = cli_doubtful(damaged)
        self.assertGreater(len(doubtful), 0, "the damage left no byte doubtful")
        status, report, read = self.assert_as_the_command_line(damaged, 4800)
        self.assertEqual(status, 1, report)
        listed = "".join(report.split("\n    %d doubtful byte" % len(doubtful))[1:])
        for address, why in doubtful[:8]:
            self.assertIn("$%04X (%s)" % (address, why), listed)
        note = self.text("tap-read-note")
        self.assertIn("doubtful (the report lists", note)
        self.assertIn("the TAP is written all the same", note)
        # Written all the same: the bytes as read, any that differ from the tape's among those listed.
        with open(original, "rb") as f:
            (_, _, start, _, _, want), = tap_programs(f.read())
        (_, _, _, _, _, got), = tap_programs(read)
        self.assertEqual(len(got), len(want))
        wrong = {start + i for i in range(len(want)) if got[i] != want[i]}
        self.assertLessEqual(wrong, {a for a, _ in doubtful})
        browser.full_page_png(self.driver, os.path.join(ARTIFACTS, "31-check-doubtful-bytes-tap-read.png"))

    def test_no_tap_is_offered_when_no_program_was_read_nor_while_a_check_runs(self):
        tone, low, not_audio = self.path("tone.wav"), self.path("GENERIC-4000.wav"), self.path("notes.mp3")
        run("sox", "-n", "-r", "44100", "-b", "16", tone, "synth", "3", "sine", "440")
        good = self.path("GENERIC-castool.wav")
        run("castool", "convert", "oric", corpus("GENERIC.tap"), good)
        run("sox", good, "-r", "4000", low)
        with open(not_audio, "wb") as f:
            f.write(b"not audio at all")
        long_one = self.path("GENERIC-held-96000.wav")
        held(good, long_one, 96000)
        # Each after a check that offered a TAP: a file with no program, one that cannot be read,
        # one the browser cannot decode, and a check cancelled while it runs.
        for path, state in [(tone, "done"), (low, "done"), (not_audio, "error"), (long_one, "cancelled")]:
            with self.subTest(file=os.path.basename(path)):
                self.check(good)
                self.assertIsNotNone(self.tap_offered())
                before = self.start_check(path)
                # A file the browser cannot decode may be done with before the test looks.
                self.assertIn(self.js("return document.getElementById('check-status').dataset.state"), ("working", state))
                self.assertIsNone(self.tap_offered(), "the last check's TAP offered while another runs")
                if state == "cancelled":
                    self.driver.find_element("id", "check-cancel").click()
                self.assertEqual(self.finish(before), state, self.text("check-status"))
                self.assertIsNone(self.tap_offered(), self.text("report"))
        self.assertIn("no Oric tape signal found", cli_check(tone)[1])


if __name__ == "__main__":
    unittest.main()
