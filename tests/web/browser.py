"""Headless Chromium driven by selenium, on the page served from a local folder on 127.0.0.1."""
import os
import shutil
import sys
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_server import serve  # noqa: E402,F401


def chromium_path():
    path = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not path:
        raise RuntimeError("Chromium not found: install Debian's chromium or set CHROMIUM")
    return path


def start_chromium(profile, downloads, width=480, height=1600, audio_output=False):
    """A fresh headless Chromium with its own profile, saving downloads into downloads; with
    audio_output, its sound goes to the system's output (PulseAudio) instead of nowhere."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                 # Audio plays into a fake output that keeps real time, without a sound card.
                 "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                 "--autoplay-policy=no-user-gesture-required"] + ([] if audio_output else ["--disable-audio-output"]):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # the console, for the tests
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver_path = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    # Rendering or checking minutes of audio on a busy machine outlasts Selenium's 30 s.
    driver.set_script_timeout(120)
    return driver


def wait_for(condition, timeout=20, step=0.05, what="condition"):
    """Waits until condition() is true-ish and returns its value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %g s waiting for %s" % (timeout, what))
        time.sleep(step)


def wait_for_download(folder, name, timeout=60):
    """The bytes of folder/name once Chromium has finished writing it."""
    path = os.path.join(folder, name)
    wait_for(lambda: os.path.exists(path) and not any(f.endswith(".crdownload") for f in os.listdir(folder)),
             timeout, what="download of " + name)
    with open(path, "rb") as f:
        return f.read()


def full_page_png(driver, path):
    """Saves a screenshot of the whole page, below the window's bottom too."""
    import base64
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


class PageCase(unittest.TestCase):
    """A test class on one page in one Chromium: setUpClass sets driver, server and scratch."""

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()
        cls.scratch.cleanup()

    @classmethod
    def js(cls, script, *args):
        return cls.driver.execute_script(script, *args)
