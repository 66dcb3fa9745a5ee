#!/usr/bin/python3
"""Opens hostile files through the window, as a user would, and measures what each costs.

Each case starts the program (a release build by default) on one file of bench/hostile_files.py
(or on the address of a local server whose body never ends) under Xvfb, held to a data size of
4 GB (`prlimit --data`; the program takes that limit as the machine's memory), with private
HOME, TMPDIR and runtime folders. While it runs, the script samples every 100 ms:
  - the resident memory of the program's whole process tree (peak, MB);
  - the temporary disk: the files of its temporary folder plus the unnamed files it holds open
    (peak, MB);
  - whether the window answers: the longest time its thread was not seen waiting for events
    (sampled every 5 ms from /proc; input waits that long for an answer), s;
  - the windows it shows (a message box is one more window than the main window).
A case ends when the program has been idle (no CPU time, no growth of the temporary disk, no
reads or writes of the storage) for two seconds with a message box shown, for three seconds
once a file that is to load is in (or ESC has ended its work), or after its time limit. With
--esc, ESC is typed into the window the given seconds after it appeared, and the time until
the work stops (idle for half a second; 0 when it was idle already) is reported.

Checks per case: memory under 1 GB, temporary disk at most the declared page's size (the given
bound), a message box for a refused file, the window answering within a second and, with
--esc, the work stopped within a second of ESC.

Usage: /usr/bin/python3 bench/window_budget.py [--program build/release/kestrava]
       [--memory 4G] [--case NAME ...] [--esc SECONDS] [--folder /tmp/window_budget]
"""
import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_files  # noqa: E402

MB = 1 << 20

# name -> (file of hostile_files.py or "download", bound of temporary disk in MB, refused?, seconds)
CASES = {
    "dicom_100k": ("dicom_100k_frames.dcm", 1, False, 30),
    "dicom_1m": ("dicom_1m_frames.dcm", 1, False, 30),
    "png_26000": ("colour_26000.png", 26000 * 26000 * 3 // MB + 1, False, 120),
    "tga_25000": ("rle_25000.tga", 25000 * 25000 * 3 // MB + 1, False, 120),
    "j2k_16000": ("grey_16000.j2k", 16000 * 16000 // MB + 1, False, 120),
    "pcx_65535": ("bilevel_65535.pcx", 65535 * 8192 // MB + 1, False, 120),
    # 25 pages made square as they are opened: 1600 x 18830 colour pixels each on the disk.
    "squared_25": ("jpeg_25_at_204x13.tif", 25 * (1600 * 18830 * 3 // MB + 1) + 64, False, 120),
    "download": ("download", 1024 + 1, True, 150),
}


# --- whether the window answers ----------------------------------------------------------------

# The system calls in which the window's thread waits for events (poll, ppoll, select, pselect6,
# epoll_wait, epoll_pwait on x86-64): a thread seen there has handled what came before.
EVENT_WAITS = {"7", "271", "23", "270", "232", "281"}


class Answering:
    """Watches the main thread of a process (its thread id is the process id) every 5 ms and keeps
    the longest time it was not seen waiting for events: how long input would have waited."""

    def __init__(self, pid):
        self.path = "/proc/%d/task/%d/syscall" % (pid, pid)
        self.longest = 0.0
        self.longest_from = 0.0  # when the longest wait began (monotonic)
        self.seen = time.monotonic()
        self.done = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done:
            now = time.monotonic()
            try:
                with open(self.path) as f:
                    call = f.read().split(" ", 1)[0].strip()
            except OSError:
                return
            if call in EVENT_WAITS:
                self.seen = now
            elif now - self.seen > self.longest:
                self.longest, self.longest_from = now - self.seen, self.seen
            time.sleep(0.005)

    def stop(self):
        self.done = True
        self.thread.join()
        return self.longest


# --- the process tree ------------------------------------------------------------------------------

def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(children(p))
    return pids


def summed(pids, value):
    """The sum over the processes of value(pid), those that are gone counting 0."""
    total = 0
    for p in pids:
        try:
            total += value(p)
        except (OSError, IndexError, ValueError):
            pass
    return total


def resident_of(pid):
    with open("/proc/%d/status" % pid) as f:
        return next((int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:")), 0)


def cpu_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def disk_io_of(pid):
    """Bytes the process has read from and written to the storage (its page faults on mapped
    files included): work that waits on the disk takes little CPU time."""
    with open("/proc/%d/io" % pid) as f:
        fields = dict(line.split(":", 1) for line in f)
    return int(fields["read_bytes"]) + int(fields["write_bytes"])


def temporary_disk(pids, folder):
    """Blocks of the files in folder plus those of unnamed files the processes hold open."""
    total = 0
    for base, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(base, name)).st_blocks * 512
            except OSError:
                pass
    seen = set()
    for p in pids:
        try:
            fds = os.listdir("/proc/%d/fd" % p)
        except OSError:
            continue
        for fd in fds:
            try:
                st = os.stat("/proc/%d/fd/%s" % (p, fd))
            except OSError:
                continue
            if st.st_nlink == 0 and (st.st_dev, st.st_ino) not in seen and (st.st_mode & 0o170000) == 0o100000:
                seen.add((st.st_dev, st.st_ino))
                total += st.st_blocks * 512
    return total


def windows(pid, display):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                         capture_output=True, text=True, env=dict(os.environ, DISPLAY=display)).stdout
    return [int(w) for w in out.split()]


# --- a server whose body never ends --------------------------------------------------------------

def endless_server(folder):
    """The download tests' server (tests/support/download_server.py): its path /forever sends a
    body that does not end. Returns the process and its port."""
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support",
                          "download_server.py")
    server = subprocess.Popen(["/usr/bin/python3", script, "http", folder], stdout=subprocess.PIPE, text=True)
    return server, int(server.stdout.readline())


# --- one case --------------------------------------------------------------------------------------

def run_case(name, args, display):
    kind, disk_bound_mb, refused, seconds = CASES[name]
    work = os.path.join(args.folder, "run")
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("home", "tmp", "runtime"):
        os.makedirs(os.path.join(work, sub), mode=0o700)
    server = None
    if kind == "download":
        server, port = endless_server(work)
        target = "http://127.0.0.1:%d/forever" % port
    else:
        target = hostile_files.write(args.folder, kind)
    env = dict(os.environ, DISPLAY=display, HOME=os.path.join(work, "home"), TMPDIR=os.path.join(work, "tmp"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=os.path.join(work, "home", ".config"))
    env.pop("QT_QPA_PLATFORM", None)
    command = ["prlimit", "--data=%d" % args.memory, "--", args.program, target]
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    answering = None
    peak_memory = peak_disk = 0
    longest_wait = 0.0
    wait_at = 0.0
    main_window = None
    shown_at = 0.0
    esc_at = esc_stopped = None
    message_at = None
    idle_since = None
    last_cpu = last_disk = last_io = None
    try:
        while time.monotonic() - start < seconds and process.poll() is None:
            pids = tree(process.pid)
            peak_memory = max(peak_memory, summed(pids, resident_of))
            disk = temporary_disk(pids, os.path.join(work, "tmp"))
            peak_disk = max(peak_disk, disk)
            cpu = summed(pids, cpu_of)
            io = summed(pids, disk_io_of)
            shown = windows(process.pid, display)
            now = time.monotonic() - start
            if main_window is None and shown:
                # The window is up: from here on it must answer.
                main_window = shown[0]
                shown_at = now
                answering = Answering(process.pid)
            busy = last_cpu is None or cpu - last_cpu > 0.02 or disk > last_disk or io - last_io > (1 << 20)
            last_cpu, last_disk, last_io = cpu, disk, io
            idle_since = None if busy else (idle_since or now)
            if args.esc is not None and esc_at is None and main_window is not None and now >= shown_at + args.esc:
                subprocess.run(["xdotool", "windowfocus", str(main_window), "key", "Escape"], env=env)
                esc_at = now
                if idle_since is not None and now - idle_since >= 0.5:
                    # Nothing was running any more: there is nothing for ESC to stop.
                    esc_stopped = 0.0
            # The work has stopped once the tree stays idle for half a second: from the first
            # idle sample after ESC.
            if esc_at is not None and esc_stopped is None and idle_since is not None and idle_since > esc_at and \
                    now - idle_since >= 0.5:
                esc_stopped = idle_since - esc_at
            if len(shown) > 1 and message_at is None:
                message_at = now
            if message_at is not None and idle_since is not None and now - idle_since >= 2:
                break
            # A file that is to load needs no message: it is in once the program stays idle, as
            # is one whose load ESC has ended.
            if (not refused or esc_stopped is not None) and main_window is not None and idle_since is not None and \
                    now - idle_since >= 3:
                break
            time.sleep(0.1)
    finally:
        if answering is not None:
            longest_wait = answering.stop()
            wait_at = answering.longest_from - start
        shot = os.path.join(args.folder, name + ".png")
        subprocess.run(["import", "-display", display, "-window", "root", shot], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if server is not None:
            server.terminate()
            server.wait()
    return {
        "case": name, "time": time.monotonic() - start, "memory_mb": peak_memory / MB, "disk_mb": peak_disk / MB,
        "disk_bound_mb": disk_bound_mb, "message": message_at, "refused": refused, "wait": longest_wait, "wait_at": wait_at,
        "esc": esc_at, "esc_stopped": esc_stopped, "shot": shot,
    }


def verdicts(r):
    bad = []
    if r["memory_mb"] >= 1024:
        bad.append("memory")
    if r["disk_mb"] > r["disk_bound_mb"]:
        bad.append("disk")
    if r["refused"] and r["message"] is None:
        bad.append("no message")
    if r["wait"] > 1.0:
        bad.append("window")
    if r["esc"] is not None and (r["esc_stopped"] is None or r["esc_stopped"] > 1.0):
        bad.append("esc")
    return "ok" if not bad else "FAIL: " + ", ".join(bad)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(os.path.dirname(here), "build", "release", "kestrava"))
    parser.add_argument("--memory", default="4G")
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    parser.add_argument("--esc", type=float)
    parser.add_argument("--folder", default="/tmp/window_budget")
    args = parser.parse_args()
    units = {"G": 1 << 30, "M": 1 << 20}
    args.memory = int(float(args.memory[:-1]) * units[args.memory[-1]]) if args.memory[-1] in units else int(args.memory)
    os.makedirs(args.folder, exist_ok=True)
    # A display of its own: Xvfb picks a free number and writes it to the pipe.
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,))
    os.close(write)
    with os.fdopen(read) as f:
        display = ":" + f.readline().strip()
    try:
        print("%-11s %8s %10s %10s %9s %8s %9s  %s" % ("case", "time s", "memory MB", "disk MB", "message", "wait@s",
                                                        "esc s", "verdict"))
        for name in args.case or list(CASES):
            r = run_case(name, args, display)
            print("%-11s %8.1f %10.0f %10.0f %9s %8s %9s  %s" % (
                r["case"], r["time"], r["memory_mb"], r["disk_mb"],
                "%.1f s" % r["message"] if r["message"] is not None else "none",
                "%.2f@%.0f" % (r["wait"], r["wait_at"]),
                "-" if r["esc"] is None else ("%.1f" % r["esc_stopped"] if r["esc_stopped"] is not None else "never"),
                verdicts(r)), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
