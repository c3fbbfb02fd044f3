"""How long the page takes to convert a 50 KB TAP file in headless Chromium, from the choice of
the file to the page showing the result (reading the file, the conversion, the program list, the
table). Prints the figures; run through `bash scripts/web.sh measure`."""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
ROUNDS = int(os.environ.get("ROUNDS", "15"))


def main():
    with tempfile.TemporaryDirectory(prefix="brisktone-measure-") as scratch:
        tap = os.path.join(scratch, "fifty.tap")
        subprocess.run([sys.executable, os.path.join(REPO, "bench", "make_tap.py"), tap, "1", str(50 * 1024 - 20)],
                       check=True)
        taps = [tap, os.path.realpath(os.path.join(REPO, "..", "shared", "corpus", "OricKong_en.tap"))]
        server, url = browser.serve(os.environ.get("SITE", os.path.join(REPO, "build-web", "site")))
        driver = browser.start_chromium(os.path.join(scratch, "profile"), scratch)
        try:
            driver.get(url)
            browser.wait_for(lambda: driver.execute_script("return document.body.dataset.ready === 'true'"))
            for path in taps:
                page, conversion = [], []
                for _ in range(ROUNDS):
                    before = driver.execute_script("return document.getElementById('convert-status').dataset.count || '0'")
                    driver.execute_script("document.getElementById('tap-input').value = ''")
                    driver.find_element("id", "tap-input").send_keys(path)
                    browser.wait_for(lambda: driver.execute_script(
                        "return document.getElementById('convert-status').dataset.count || '0'") != before)
                    page.append(float(driver.execute_script("return document.getElementById('convert-status').dataset.ms")))
                    conversion.append(driver.execute_script("return brisktone.converted().milliseconds"))
                print("%s (%d bytes), %d rounds: on the page median %.1f ms (min %.1f, max %.1f); "
                      "the conversion itself median %.1f ms"
                      % (os.path.basename(path), os.path.getsize(path), ROUNDS, statistics.median(page), min(page),
                         max(page), statistics.median(conversion)))
        finally:
            driver.quit()
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    main()
