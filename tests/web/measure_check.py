"""How the page checks a long recording in headless Chromium against brisktone-check on the same
file with as many threads as the page has workers: the time from the choice of the file to the
result, Chromium's memory growth meanwhile (the proportional set size of all its processes, at
its highest, over what it was before the choice), and the page's longest main-thread task.
MINUTES (default 20) of 48 kHz 16-bit stereo: OricKong_en played whole over and over, in ROUNDS
(default 3) rounds of the page then the command line, each with a fresh browser. Prints each
round's figures and the spread of the ratio; ISOLATED=0 serves the page without the isolation
headers (the one-thread check). Run through `bash scripts/web.sh measure`."""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from check_test import WATCH_TASKS  # noqa: E402
from page_test import NATIVE, REPO, corpus  # noqa: E402

MINUTES = float(os.environ.get("MINUTES", "20"))


def descendants(pid):
    """pid and every process under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def process_type(pid):
    """Chromium's name for the kind of process pid is (renderer, gpu-process...), or browser."""
    try:
        with open("/proc/%d/cmdline" % pid) as f:
            line = f.read().replace("\0", " ")
    except OSError:
        return "gone"
    # A child may rewrite its command line as one string: its words are found either way.
    kind = re.search(r"--type=(\S+)", line)
    return kind.group(1) if kind else "browser" if "chrom" in line.split(" ", 1)[0] else "driver"


def pss_by_process(pid):
    """The proportional set size of each process of pid's tree, in MB, by pid."""
    sizes = {}
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                sizes[p] = sum(int(line.split()[1]) for line in f if line.startswith("Pss:")) / 1024
        except OSError:
            pass
    return sizes


def pss_mb(pid):
    """The proportional set size of pid's whole tree, in MB: shared pages counted once in all."""
    return sum(pss_by_process(pid).values())


class MemoryWatch(threading.Thread):
    """The highest memory of a process tree, sampled every 0.2 s until stopped."""
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.highest, self.stopping = pid, 0.0, threading.Event()
        self.at_highest = {}  # each kind of process's share when the whole was highest

    def run(self):
        while not self.stopping.is_set():
            sizes = pss_by_process(self.pid)
            if sum(sizes.values()) > self.highest:
                self.highest = sum(sizes.values())
                self.at_highest = {}
                for p, mb in sizes.items():
                    kind = process_type(p)
                    self.at_highest[kind] = self.at_highest.get(kind, 0) + mb
            time.sleep(0.2)


def recording(scratch):
    kong = os.path.join(scratch, "OricKong_en.wav")
    subprocess.run([os.path.join(NATIVE, "brisktone"), corpus("OricKong_en.tap"), kong], check=True,
                   capture_output=True)
    # The 19.4 s tape played whole over and over, silence after to make up the length.
    tape = float(subprocess.run(["soxi", "-D", kong], capture_output=True, text=True, check=True).stdout)
    plays = int(MINUTES * 60 / tape)
    long = os.path.join(scratch, "%g-minutes-48k-stereo.wav" % MINUTES)
    subprocess.run(["sox", "-V1", kong, "-b", "16", "-r", "48000", "-c", "2", long, "repeat", str(plays - 1),
                    "pad", "0", "%.3f" % (MINUTES * 60 - plays * tape)], check=True)
    return long


def page_check(long, scratch):
    # ISOLATED=0: a server without the isolation headers, where the page checks on one thread.
    server, url = browser.serve(os.environ.get("SITE", os.path.join(REPO, "build-web", "site")),
                                isolated=os.environ.get("ISOLATED", "1") != "0")
    driver = browser.start_chromium(os.path.join(scratch, "profile"), scratch)
    try:
        driver.get(url)
        browser.wait_for(lambda: driver.execute_script("return document.body.dataset.ready === 'true'"))
        time.sleep(2)  # the check's worker warm, as a user finds it
        status = driver.find_element("id", "check-status")
        before = status.get_attribute("data-count") or "0"
        driver.execute_script(WATCH_TASKS)
        chromium = driver.service.process.pid
        sizes = pss_by_process(chromium)
        baseline = sum(sizes.values())
        base_kinds = {}
        for p, mb in sizes.items():
            base_kinds[process_type(p)] = base_kinds.get(process_type(p), 0) + mb
        watch = MemoryWatch(chromium)
        watch.start()
        driver.find_element("id", "check-input").send_keys(long)
        browser.wait_for(lambda: (status.get_attribute("data-count") or "0") != before, timeout=1200,
                         what="the page's check")
        watch.stopping.set()
        watch.join()
        if status.get_attribute("data-ms") is None:
            raise RuntimeError("the page's check did not end with a result: %s (%s), count %s from %s"
                               % (status.get_attribute("data-state"), status.text, status.get_attribute("data-count"),
                                  before))
        return {"state": status.get_attribute("data-state"), "ms": float(status.get_attribute("data-ms")),
                "workers": int(status.get_attribute("data-workers") or 1),
                "heap": int(status.get_attribute("data-heap-bytes")) / 2 ** 20,
                "exit": driver.execute_script("return document.getElementById('verdict').dataset.status"),
                "tasks": driver.execute_script("clearInterval(heartbeat); return tasks"),
                "baseline": baseline, "highest": watch.highest,
                "kinds": {k: watch.at_highest[k] - base_kinds.get(k, 0) for k in watch.at_highest}}
    finally:
        driver.quit()
        server.shutdown()


def cli_check(long, jobs):
    """brisktone-check --jobs JOBS on long: its seconds, exit status and peak resident memory in MB."""
    began = time.monotonic()
    # The checker's own peak memory: what every child of this process took at most would hide it.
    cli = subprocess.Popen([os.path.join(NATIVE, "brisktone-check"), "--jobs", str(jobs), long],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, wait_status, usage = os.wait4(cli.pid, 0)
    return time.monotonic() - began, os.waitstatus_to_exitcode(wait_status), usage.ru_maxrss / 1024


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def main():
    rounds = int(os.environ.get("ROUNDS", "3"))
    with tempfile.TemporaryDirectory(prefix="brisktone-measure-") as scratch:
        long = recording(scratch)
        print("%g minutes of 48 kHz 16-bit stereo (%s, %.0f MB), %d rounds of the page then the command line "
              "with as many threads:" % (MINUTES, os.path.basename(long), os.path.getsize(long) / 2 ** 20, rounds))
        ratios, growths, longest = [], [], []
        for k in range(rounds):
            # The machine may be shared: each round's two runs follow each other, under about one load.
            load = load_average()
            page = page_check(long, scratch)
            threads = page["workers"]
            cli_seconds, cli_status, cli_mb = cli_check(long, threads)
            tasks = page["tasks"]
            ratios.append(page["ms"] / 1000 / cli_seconds)
            growths.append(page["highest"] - page["baseline"])
            longest.append(tasks["longest"])
            print("round %d, load average %.0f to %.0f:" % (k + 1, load, load_average()))
            print("  brisktone-check --jobs %d: %.1f s, exit %d, peak resident memory %.0f MB"
                  % (threads, cli_seconds, cli_status, cli_mb))
            print("  the page, on %d thread%s: %.1f s from the choice of the file to the result (%s, exit %s), the "
                  "WebAssembly memory at the end %.0f MB" % (threads, "" if threads == 1 else "s", page["ms"] / 1000,
                                                             page["state"], page["exit"], page["heap"]))
            print("  Chromium's memory (PSS of all its processes): %.0f MB before the choice, %.0f MB at most during "
                  "the check: grew by %.0f MB (%s)" % (page["baseline"], page["highest"], growths[-1],
                    ", ".join("%s %+.0f" % (k, v) for k, v in sorted(page["kinds"].items()))))
            print("  the page's thread meanwhile: longest task %.0f ms (%d over 50 ms), widest gap of a 10 ms timer "
                  "%.0f ms" % (tasks["longest"], tasks["count"], tasks["gap"]))
            print("  page / command line: %.2f" % ratios[-1], flush=True)
        ratios.sort()
        print("page / command line over %d rounds: median %.2f, from %.2f to %.2f; memory growth at most %.0f MB; "
              "longest main-thread task %.0f ms" % (rounds, ratios[len(ratios) // 2], ratios[0], ratios[-1],
                                                    max(growths), max(longest)))


if __name__ == "__main__":
    main()
