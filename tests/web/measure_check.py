"""How long the page takes to check five minutes of 48 kHz 16-bit stereo in headless Chromium, from
the choice of the file to the result, against brisktone-check on the same file (--jobs 1 when it
has that option), with the worker's memory against the command line's and the page's longest
main-thread task meanwhile. Prints the figures; run through `bash scripts/web.sh measure`."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from check_test import WATCH_TASKS  # noqa: E402
from page_test import NATIVE, REPO, corpus  # noqa: E402

MINUTES = float(os.environ.get("MINUTES", "5"))


def main():
    with tempfile.TemporaryDirectory(prefix="brisktone-measure-") as scratch:
        kong = os.path.join(scratch, "OricKong_en.wav")
        subprocess.run([os.path.join(NATIVE, "brisktone"), corpus("OricKong_en.tap"), kong], check=True,
                       capture_output=True)
        # The 19.4 s tape played whole over and over, silence after to make up the length.
        tape = float(subprocess.run(["soxi", "-D", kong], capture_output=True, text=True, check=True).stdout)
        plays = int(MINUTES * 60 / tape)
        long = os.path.join(scratch, "five-minutes-48k-stereo.wav")
        subprocess.run(["sox", "-V1", kong, "-b", "16", "-r", "48000", "-c", "2", long, "repeat", str(plays - 1),
                        "pad", "0", "%.3f" % (MINUTES * 60 - plays * tape)], check=True)
        check = os.path.join(NATIVE, "brisktone-check")
        jobs = ["--jobs", "1"] if "--jobs" in subprocess.run([check, "--help"], capture_output=True,
                                                             text=True).stdout else []
        began = time.monotonic()
        # The checker's own peak memory: what every child of this process (and of the shell that
        # ran it, the page's build included) took at most would hide it.
        cli = subprocess.Popen([check] + jobs + [long], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, wait_status, usage = os.wait4(cli.pid, 0)
        cli_seconds = time.monotonic() - began
        cli.returncode = cli_status = os.waitstatus_to_exitcode(wait_status)
        cli_rss = usage.ru_maxrss / 1024

        server, url = browser.serve(os.environ.get("SITE", os.path.join(REPO, "build-web", "site")))
        driver = browser.start_chromium(os.path.join(scratch, "profile"), scratch)
        try:
            driver.get(url)
            browser.wait_for(lambda: driver.execute_script("return document.body.dataset.ready === 'true'"))
            status = driver.find_element("id", "check-status")
            before = status.get_attribute("data-count") or "0"
            driver.execute_script(WATCH_TASKS)
            driver.find_element("id", "check-input").send_keys(long)
            browser.wait_for(lambda: (status.get_attribute("data-count") or "0") != before, timeout=1200,
                             what="the page's check")
            state = status.get_attribute("data-state")
            page_ms = float(status.get_attribute("data-ms"))
            heap_mb = int(status.get_attribute("data-heap-bytes")) / 2 ** 20
            page_status = driver.execute_script("return document.getElementById('verdict').dataset.status")
            tasks = driver.execute_script("clearInterval(heartbeat); return tasks")
        finally:
            driver.quit()
            server.shutdown()
        print("%.0f minutes of 48 kHz 16-bit stereo (%s):" % (MINUTES, os.path.basename(long)))
        print("  brisktone-check %s: %.1f s, exit %d, peak resident memory %.0f MB"
              % (" ".join(jobs) or "(no --jobs option)", cli_seconds, cli_status, cli_rss))
        print("  the page: %.1f s from the choice of the file to the result (%s, exit %s), the worker's "
              "WebAssembly memory at the end %.0f MB" % (page_ms / 1000, state, page_status, heap_mb))
        print("  the page's thread meanwhile: longest task %.0f ms (%d over 50 ms), widest gap of a 10 ms timer %.0f ms"
              % (tasks["longest"], tasks["count"], tasks["gap"]))
        print("  page / command line: %.2f" % (page_ms / 1000 / cli_seconds))


if __name__ == "__main__":
    main()
