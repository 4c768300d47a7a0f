#!/usr/bin/env python3
"""The program benchmark: the real bar against a bare WebKitGTK view.

Runs inside a private X display and D-Bus session with a window manager:

    tests/support/gui-session.sh --wm python3 tests/bench/program/program_bench.py BUILD_DIR SOURCE_DIR \
        [--compare OTHER_BUILD_DIR] [--rounds 5] [--cpu-seconds 60] [--growth-minutes 5]

Each subject (the bar of BUILD_DIR, optionally the bar of OTHER_BUILD_DIR,
and the bare view: bench_bare_view, a 400 x 25 WebKitGTK view with the
engine settings the bar started from, showing the bar's main page signed in)
is measured in the same run, so a loaded machine weighs on all of them:

- memory: PSS of the subject's whole process tree, per process (anonymous
  and file-backed), each subject measured alone so no other subject maps
  the same libraries; the bar signed in with the bar only, with the dialog
  window open (the hot key), and 10 s and 60 s after the dialog closed;
- CPU of the whole process tree, % of one core over --cpu-seconds, for short
  posts only (hold and roll), the seed's mix, and long posts (continuous
  sideways scrolling); the subjects run at the same time here;
- memory growth while a new post arrives every minute (--growth-minutes);
- start to bar visible (the bar's window mapped with its page loaded) and to
  first post shown (text in the message line), medians of --rounds starts;
- the host-to-page call median of the bridge benchmark (browser_bench).

The reference portal is started on a free port for every data set (short,
mix, long, made from portal/data/seed.json); the bar signs in as the demo
account by automatic login.
"""
import argparse
import base64
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import polling  # noqa: E402
from process_tree import process_table, tree  # noqa: E402

KEY = "HKCU\\Software\\Vexo\\Velmora"
HZ = os.sysconf("SC_CLK_TCK")


def log(text):
    print(text, file=sys.stderr, flush=True)


def wait_for(what, probe, timeout=90.0, every=0.25):
    return polling.wait_for(what, probe, timeout, every)


# ---------------------------------------------------------------- processes

def cpu_ticks(root):
    """Clock ticks used so far: {process name: ticks} of the tree."""
    table = process_table()
    per = {}
    for p in tree(root, table):
        per[table[p][1]] = per.get(table[p][1], 0) + table[p][2]
    return per


PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


def resident_pages(pid):
    """{page frame: anonymous?} of the process's resident pages, from its
    page map (needs root); None when the map cannot be read."""
    pages = {}
    try:
        pagemap = os.open("/proc/%d/pagemap" % pid, os.O_RDONLY)
    except OSError:
        return None
    try:
        ranges, start, end, rss = [], 0, 0, 0
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) ", line)
                if m:
                    start, end = int(m.group(1), 16), int(m.group(2), 16)
                elif line.startswith("Rss:") and int(line.split()[1]) > 0:
                    ranges.append((start, end))
        page = PAGE_KB * 1024
        for start, end in ranges:
            for chunk in range(start, end, 1 << 30):
                stop = min(end, chunk + (1 << 30))
                data = os.pread(pagemap, (stop - chunk) // page * 8, chunk // page * 8)
                entries = memoryview(data).cast("Q")
                for e in entries:
                    if e >> 63:
                        frame = e & ((1 << 55) - 1)
                        if frame:
                            pages[frame] = not (e >> 61) & 1
    except OSError:
        return None
    finally:
        os.close(pagemap)
    return pages if pages else None


def pss(root):
    """{name: (pss, anon, file, processes)} in kB per process name, and the
    total: each resident page shared between n processes of the tree counts
    1/n in each, as PSS would with nothing else on the machine mapping the
    same libraries (other programs' WebKit processes share them otherwise).
    Without access to page frames, the kernel's own PSS."""
    table = process_table()
    pids = tree(root, table)
    maps = {pid: resident_pages(pid) for pid in pids}
    per = {}
    if any(maps.values()):
        users = {}
        for m in maps.values():
            for frame in (m or {}):
                users[frame] = users.get(frame, 0) + 1
        for pid in pids:
            m = maps[pid]
            if not m:
                continue
            anon = sum(1.0 / users[f] for f, a in m.items() if a) * PAGE_KB
            filed = sum(1.0 / users[f] for f, a in m.items() if not a) * PAGE_KB
            a = per.setdefault(table[pid][1], [0, 0, 0, 0])
            a[0] += anon + filed
            a[1] += anon
            a[2] += filed
            a[3] += 1
    else:
        for pid in pids:
            values = {}
            try:
                with open("/proc/%d/smaps_rollup" % pid) as f:
                    for line in f:
                        parts = line.split()
                        if len(parts) >= 2 and parts[0].endswith(":"):
                            values[parts[0][:-1]] = int(parts[1]) if parts[1].isdigit() else 0
            except OSError:
                continue
            a = per.setdefault(table[pid][1], [0, 0, 0, 0])
            a[0] += values.get("Pss", 0)
            a[1] += values.get("Pss_Anon", 0)
            a[2] += values.get("Pss_File", 0)
            a[3] += 1
    total = sum(v[0] for v in per.values())
    return per, total


def mappings(pid):
    """{(mapping, "code" or "data"): [rss, anonymous]} in kB of one process,
    from its smaps: a library's code (executable mappings) apart from its
    data (the rest, its relocated data counted in `anonymous`); mappings
    without a file under their bracketed name or "[anonymous]"."""
    out = {}
    try:
        with open("/proc/%d/smaps" % pid) as f:
            key = None
            for line in f:
                m = re.match(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$", line)
                if m:
                    perms, path = m.group(1), m.group(2).strip() or "[anonymous]"
                    if path.startswith("/"):
                        path = os.path.basename(path) if "/dri/" not in path else "dri/" + os.path.basename(path)
                    key = (path, "code" if "x" in perms else "data")
                    out.setdefault(key, [0, 0])
                elif key and line.startswith("Rss:"):
                    out[key][0] += int(line.split()[1])
                elif key and line.startswith("Anonymous:"):
                    out[key][1] += int(line.split()[1])
    except OSError:
        return {}
    return out


def mapping_tables(root, count=10):
    """[(process name, pid, rss kB, [(mapping, kind, rss, anonymous)])]:
    the largest `count` mappings of each process of the tree."""
    table = process_table()
    out = []
    for pid in sorted(tree(root, table)):
        m = mappings(pid)
        if not m:
            continue
        rows = sorted(((k[0], k[1], v[0], v[1]) for k, v in m.items()), key=lambda r: -r[2])
        out.append((table[pid][1], pid, sum(r[2] for r in rows), rows[:count]))
    return out


def print_mappings(title, tables):
    """The largest mappings of every process of each subject (RSS)."""
    print("\n" + title + ": the largest mappings per process (RSS from smaps, MB; anon = anonymous part)")
    for subject, processes in tables.items():
        for name, pid, rss, rows in processes or []:
            print("  %s / %s (pid %d): RSS %.1f MB" % (subject, name, pid, rss / 1024))
            for path, kind, r, anon in rows:
                print("      %-44s %-4s %7.1f   anon %6.1f" % (path[:44], kind, r / 1024, anon / 1024))


def stop_tree(proc):
    if proc is None or proc.poll() is not None:
        return
    pids = tree(proc.pid)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        for pid in tree(proc.pid) or [proc.pid]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        proc.wait(10)
    # The engine's helpers follow their program out.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(p in process_table() for p in pids[1:]):
        time.sleep(0.1)


# ---------------------------------------------------------------- the world

class Bench:
    def __init__(self, args):
        self.args = args
        self.source = os.path.abspath(args.source)
        self.root = tempfile.mkdtemp(prefix="velmora-bench-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(self.home, ".config", "vexo"))
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_CONFIG_DIRS=os.path.join(self.root, "no-system-config"),
                        NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.runtime_count = 0
        self.procs = []
        self.portal = None
        self.seeds = self.make_seeds()
        build = os.path.abspath(args.build)
        self.tools = build
        self.watcher = subprocess.Popen([os.path.join(build, "tools", "test-tray-watcher", "test-tray-watcher")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=self.env, text=True)
        self.procs.append(self.watcher)
        self.watcher.stdout.readline()

    def close(self):
        for p in reversed(self.procs):
            stop_tree(p)
        shutil.rmtree(self.root, ignore_errors=True)

    def tool(self, *path):
        return os.path.join(self.tools, *path)

    def make_seeds(self):
        with open(os.path.join(self.source, "portal", "data", "seed.json"), encoding="utf-8") as f:
            seed = json.load(f)
        out = {"mix": os.path.join(self.source, "portal", "data", "seed.json")}
        for kind in ("short", "long"):
            data = json.loads(json.dumps(seed))
            for n, post in enumerate(data["posts"]):
                if kind == "short":
                    post["text"] = "短讯%d" % (n % 100)
                else:
                    # About 1,300 characters: more than a minute of sideways movement.
                    post["text"] = ("第%d条长消息：" % n) + "行情平稳，成交量温和放大，板块轮动加快。" * 65
            path = os.path.join(self.root, "seed-%s.json" % kind)
            with open(path, "w", encoding="utf-8") as f:
                json.dump(data, f, ensure_ascii=False)
            out[kind] = path
        return out

    def start_portal(self, seed):
        stop_tree(self.portal)
        self.portal_log = os.path.join(self.root, "portal-%s.log" % seed)
        conf = os.path.join(self.home, ".config", "vexo", "velmora.conf")
        if os.path.exists(conf):
            os.unlink(conf)
        self.portal = subprocess.Popen(
            [self.tool("portal", "velmora-portal"), "--config", os.path.join(self.source, "portal", "data", "portal.conf"),
             "--data", self.seeds[seed], "--port", "0", "--log", self.portal_log, "--client-config", conf],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(self.portal)
        line = self.portal.stdout.readline()
        m = re.match(r"listening on (\S+)", line)
        if not m:
            raise RuntimeError("the portal did not start: " + line)
        self.base = m.group(1)
        wait_for("velmora.conf", lambda: os.path.exists(conf) and os.path.getsize(conf) > 0, 20)
        request = urllib.request.Request(self.base + "api/account/verify_credentials.json")
        request.add_header("Authorization", "Basic " + base64.b64encode(b"demo:demo").decode())
        with urllib.request.urlopen(request, timeout=30) as r:
            self.user_record = r.read().decode("utf-8")
        self.conf = conf
        self.point_bundle_copy()

    def point_bundle_copy(self):
        """The bare view's copy of a bar's bundle talks to the current portal."""
        fun = os.path.join(self.bundle_copy, "fun.js")
        if not os.path.exists(fun) or self.bundle_base == self.base:
            return
        with open(fun, encoding="utf-8") as f:
            text = f.read()
        with open(fun, "w", encoding="utf-8") as f:
            f.write(text.replace(self.bundle_base, self.base))
        self.bundle_base = self.base

    def post_as(self, user, password, text):
        data = urllib.parse.urlencode({"status": text, "source": "bench"}).encode()
        request = urllib.request.Request(self.base + "api/statuses/update.json", data=data)
        request.add_header("Authorization", "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode())
        with urllib.request.urlopen(request, timeout=30) as r:
            r.read()

    def timeline_answers(self):
        try:
            with open(self.portal_log, encoding="utf-8") as f:
                return sum(1 for l in f if "friends_timeline.json" in l and l.rstrip().endswith(" 200"))
        except OSError:
            return 0

    def fresh_env(self, build, place):
        """A new runtime folder (as after a normal exit: no unpacked bundle)
        and settings of its own: signed in automatically, the bar at `place`."""
        self.runtime_count += 1
        runtime = os.path.join(self.root, "runtime-%d" % self.runtime_count)
        config = os.path.join(self.root, "config-%d" % place)
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(config, "vexo"), exist_ok=True)
        shutil.copy(self.conf, os.path.join(config, "vexo", "velmora.conf"))
        env = dict(self.env)
        env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config)
        vxoreg = os.path.join(build, "tools", "vxoreg", "vxoreg")
        for name, value in (("UserName", "demo"), ("Password", base64.b64encode(b"demo").decode()),
                            ("SavePassword", "1"), ("AutoLogin", "1"), ("Top", str(1 + 40 * place)),
                            ("Left", "150")):
            subprocess.run([vxoreg, "add", KEY, "/v", name, "/d", value, "/f"], env=env, check=True,
                           capture_output=True)
        return env, runtime

    def windows(self, cls, env=None):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls], env=env or self.env,
                           capture_output=True, text=True)
        return [w for w in r.stdout.split() if w]

    def colours(self, window):
        r = subprocess.run(["import", "-window", window, "-crop", "200x20+120+2", "+repage", "-format", "%k", "info:"],
                           env=self.env, capture_output=True, text=True)
        try:
            return int(r.stdout.strip() or 0)
        except ValueError:
            return 0


class Subject:
    """One thing measured: a bar of a build, or the bare view."""

    def __init__(self, bench, name, build=None, place=0):
        self.bench, self.name, self.build, self.place = bench, name, build, place
        self.proc = None
        self.cls = "TVelmoraMainForm" if build else "VelmoraBareView"

    def command(self):
        b = self.bench
        if self.build:
            self.env, self.runtime = b.fresh_env(self.build, self.place)
            return [os.path.join(self.build, "app", "velmora")], self.env
        page = os.path.join(b.bundle_copy, "mainindex.html")
        return [b.tool("tests", "bench", "program", "bench_bare_view"), page, b.user_record, "demo", "demo"], b.env

    def start(self):
        args, env = self.command()
        self.answers_before = self.bench.timeline_answers()
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.bench.procs.append(self.proc)

    def window(self):
        found = [w for w in self.bench.windows(self.cls) if self.owned(w)]
        return found[0] if found else None

    def owned(self, window):
        r = subprocess.run(["xdotool", "getwindowpid", window], env=self.bench.env, capture_output=True, text=True)
        return r.stdout.strip() == str(self.proc.pid)

    def wait_showing(self):
        b = self.bench
        w = wait_for(self.name + ": its window", self.window, 90)
        if self.build:
            wait_for(self.name + ": the sign-in", lambda: b.timeline_answers() > self.answers_before, 90)
            wait_for(self.name + ": the login window to go", lambda: not b.windows("TFunForm", self.env), 60)
            if not os.path.exists(b.bundle_copy):
                shutil.copytree(os.path.join(self.runtime, "Velmora"), b.bundle_copy)
                b.bundle_base = b.base
        wait_for(self.name + ": a post in the line", lambda: b.colours(w) > 8, 90, 0.5)
        self.win = w
        return w

    def stop(self):
        stop_tree(self.proc)


# ---------------------------------------------------------------- figures

def print_memory(title, figures):
    print("\n" + title)
    names = list(figures)
    print("  %-28s" % "" + "".join("%26s" % n for n in names))
    rows = sorted({p for f in figures.values() if f for p in f[0]})
    for proc in rows:
        cells = []
        for n in names:
            f = figures[n]
            if f and proc in f[0]:
                v = f[0][proc]
                cells.append("%8.1f (a %5.1f f %5.1f)" % (v[0] / 1024, v[1] / 1024, v[2] / 1024))
            else:
                cells.append("%26s" % "-")
        print("  %-28s" % (proc + " MB") + "".join("%26s" % c for c in cells))
    print("  %-28s" % "total MB" + "".join("%26s" % ("%.1f" % (figures[n][1] / 1024) if figures[n] else "-")
                                         for n in names))


def settle(seconds):
    time.sleep(seconds)


def phase_memory(bench, subjects, results):
    bench.start_portal("mix")
    bars_only, with_dialog, after10, after60 = {}, {}, {}, {}
    maps_bar, maps_dialog, maps_after = {}, {}, {}
    for s in subjects:
        log("memory: " + s.name)
        s.start()
        s.wait_showing()
        settle(20)
        bars_only[s.name] = pss(s.proc.pid)
        maps_bar[s.name] = mapping_tables(s.proc.pid)
        with_dialog[s.name] = after10[s.name] = after60[s.name] = None
        if s.build:
            subprocess.run(["xdotool", "windowactivate", "--sync", s.win], env=bench.env, capture_output=True)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], env=bench.env, capture_output=True)
            dialog = wait_for(s.name + ": the dialog window", lambda: (bench.windows("TFunForm", s.env) or [None])[0], 60)
            settle(5)
            with_dialog[s.name] = pss(s.proc.pid)
            maps_dialog[s.name] = mapping_tables(s.proc.pid)
            # Closed through the window manager, as a person closes it.
            subprocess.run(["xdotool", "windowactivate", "--sync", dialog, "key", "alt+F4"], env=bench.env,
                           capture_output=True)
            wait_for(s.name + ": the dialog to hide", lambda: not bench.windows("TFunForm", s.env), 30)
            settle(10)
            after10[s.name] = pss(s.proc.pid)
            settle(50)
            after60[s.name] = pss(s.proc.pid)
            maps_after[s.name] = mapping_tables(s.proc.pid)
        s.stop()
    print_memory("memory, signed in, bar only (PSS; a = anonymous, f = file-backed)", bars_only)
    print_mappings("signed in, bar only", maps_bar)
    print_memory("memory, bar + dialog window", with_dialog)
    print_mappings("bar + dialog window", maps_dialog)
    print_memory("memory, 10 s after the dialog window closed", after10)
    print_memory("memory, 60 s after the dialog window closed", after60)
    print_mappings("60 s after the dialog window closed", maps_after)
    results["memory"] = {n: (bars_only[n][1], with_dialog[n] and with_dialog[n][1], after60[n] and after60[n][1])
                         for n in bars_only}


def window_place(bench, window):
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=bench.env, capture_output=True,
                       text=True)
    g = dict(line.split("=", 1) for line in r.stdout.split())
    return int(g["X"]), int(g["Y"])


def phase_cpu(bench, subjects, results, seed, label, growth_minutes=0, hidden=False):
    bench.start_portal(seed)
    # The bars first: the bare view takes its pages from a bar's bundle.
    order = [s for s in subjects if s.build] + [s for s in subjects if not s.build]
    for s in order:
        s.start()
        s.wait_showing()
    # Past the first hold, roll-up and wait, into the cycle.
    settle(8)
    start = {s.name: cpu_ticks(s.proc.pid) for s in subjects}
    t0 = time.monotonic()
    time.sleep(bench.args.cpu_seconds)
    elapsed = time.monotonic() - t0
    end = {s.name: cpu_ticks(s.proc.pid) for s in subjects}
    share = lambda ticks: 100.0 * ticks / HZ / elapsed
    usage = {n: share(sum(end[n].values()) - sum(start[n].values())) for n in end}
    print("\nCPU, %s: %% of one core over %.0f s (whole process tree)" % (label, elapsed))
    for s in subjects:
        parts = ", ".join("%s %.2f" % (p, share(t - start[s.name].get(p, 0))) for p, t in sorted(end[s.name].items()))
        print("  %-28s %6.2f %%   (%s)" % (s.name, usage[s.name], parts))
    results.setdefault("cpu", {})[label] = usage
    if hidden:
        # The bar by its own minimise button (it hides), the bare view unmapped.
        for s in subjects:
            if s.build:
                x, y = window_place(bench, s.win)
                subprocess.run(["xdotool", "mousemove", "--sync", str(x + 365), str(y + 13), "click", "1"],
                               env=bench.env, capture_output=True)
            else:
                subprocess.run(["xdotool", "windowunmap", s.win], env=bench.env, capture_output=True)
        for s in subjects:
            wait_for(s.name + ": hidden", lambda: not s.window(), 30)
        settle(3)
        start = {s.name: cpu_ticks(s.proc.pid) for s in subjects}
        t0 = time.monotonic()
        time.sleep(bench.args.cpu_seconds / 2)
        elapsed = time.monotonic() - t0
        end = {s.name: cpu_ticks(s.proc.pid) for s in subjects}
        print("\nCPU, %s, hidden: %% of one core over %.0f s" % (label, elapsed))
        for s in subjects:
            print("  %-28s %6.2f %%" % (s.name, share(sum(end[s.name].values()) - sum(start[s.name].values()))))
    if growth_minutes:
        samples = {s.name: [] for s in subjects}
        for minute in range(growth_minutes + 1):
            for s in subjects:
                samples[s.name].append(pss(s.proc.pid)[1])
            if minute == growth_minutes:
                break
            bench.post_as("zhangwei", "zhangwei1", "新消息 %d：盘中快讯" % minute)
            time.sleep(60)
        print("\nmemory growth, a new post every minute, over %d min (PSS of the whole tree, least squares)"
              % growth_minutes)
        for s in subjects:
            ys = samples[s.name]
            xs = list(range(len(ys)))
            mx, my = statistics.mean(xs), statistics.mean(ys)
            slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / max(1e-9, sum((x - mx) ** 2 for x in xs))
            print("  %-28s %+8.0f kB/min   (%s MB)" % (s.name, slope, " ".join("%.1f" % (y / 1024) for y in ys)))
    for s in subjects:
        s.stop()


def least_squares(points):
    """Slope of (x, y) points, y per unit of x (0 with fewer than two)."""
    if len(points) < 2:
        return 0.0
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def phase_growth(bench, subjects, results):
    """The bars and the bare view side by side for --minutes of real time on
    the normal refresh schedule, a new post every minute: PSS per process
    each minute as it comes, then the slope per process after the first
    --settle-minutes and the mappings that grew meanwhile."""
    minutes, settle = bench.args.minutes, bench.args.settle_minutes
    bench.start_portal("mix")
    order = [s for s in subjects if s.build] + [s for s in subjects if not s.build]
    for s in order:
        s.start()
        s.wait_showing()
    names = {}
    curves = {s.name: [] for s in subjects}     # (minute, {process: (pss, anon, file)}, total)
    maps_at = {}
    print("\ngrowth: %d min of real time, the normal refresh schedule, a new post every minute "
          "(PSS in MB per process, a = anonymous; slopes after the first %d min)" % (minutes, settle))
    t0 = time.monotonic()
    for minute in range(minutes + 1):
        cells = []
        for s in subjects:
            per, total = pss(s.proc.pid)
            sample = {p: (v[0] / 1024, v[1] / 1024, v[2] / 1024) for p, v in per.items()}
            curves[s.name].append((minute, sample, total / 1024))
            names.setdefault(s.name, set()).update(sample)
            cells.append("%s %.1f [%s]" % (s.name, total / 1024, ", ".join(
                "%s %.1f a %.1f" % (p, v[0], v[1]) for p, v in sorted(sample.items()))))
            if minute == min(settle, minutes):
                maps_at[s.name] = {pid: (name, mappings(pid)) for name, pid, _, _ in mapping_tables(s.proc.pid)}
        print("  %4d min  %s" % (minute, "  |  ".join(cells)), flush=True)
        if minute == minutes:
            break
        bench.post_as("zhangwei", "zhangwei1", "新消息 %d：盘中快讯 %s" % (minute, time.strftime("%H:%M")))
        time.sleep(max(0.0, t0 + 60 * (minute + 1) - time.monotonic()))
    print("\ngrowth per process (least squares, MB an hour): from the start / after %d min" % settle)
    for s in subjects:
        curve = curves[s.name]
        late = [c for c in curve if c[0] >= settle]
        rows = [("total", lambda c: c[2])] + [(p, (lambda p: lambda c: c[1].get(p, (0, 0, 0))[0])(p))
                                              for p in sorted(names[s.name])]
        for label, value in rows:
            whole = 60 * least_squares([(c[0], value(c)) for c in curve])
            after = 60 * least_squares([(c[0], value(c)) for c in late]) if len(late) >= 2 else float("nan")
            print("  %-28s %-18s %7.1f MB -> %7.1f MB   %+7.2f / %+7.2f MB/h" % (
                s.name, label, value(curve[0]), value(curve[-1]), whole, after))
        for p in sorted(names[s.name]):
            anon = [(c[0], c[1].get(p, (0, 0, 0))[1]) for c in late]
            if len(anon) >= 2:
                print("  %-28s %-18s anonymous after %d min %+7.2f MB/h" % (s.name, p, settle, 60 * least_squares(anon)))
    print("\nmappings that grew after %d min (RSS, MB; anon = anonymous part)" % settle)
    for s in subjects:
        for pid, (name, before) in sorted(maps_at.get(s.name, {}).items()):
            after = mappings(pid)
            grown = sorted(((v[0] - before.get(k, [0, 0])[0], k, v) for k, v in after.items()), key=lambda r: -r[0])
            print("  %s / %s (pid %d)" % (s.name, name, pid))
            for d, (path, kind), v in grown[:8]:
                if d > 0:
                    print("      %-44s %-4s %+7.2f  (now %.1f, anon %.1f)" % (path[:44], kind, d / 1024, v[0] / 1024,
                                                                           v[1] / 1024))
    results["growth"] = {n: [(c[0], c[2]) for c in curve] for n, curve in curves.items()}
    for s in subjects:
        s.stop()


def phase_start(bench, subjects, results):
    bench.start_portal("mix")
    times = {s.name: ([], []) for s in subjects}
    probe = bench.tool("tests", "bench", "program", "bench_start_probe")
    for k in range(bench.args.rounds + 1):
        for s in subjects:
            args, env = s.command()
            r = subprocess.run([probe, s.cls, "60"] + args, env=env, capture_output=True, text=True, timeout=120)
            m = re.search(r"visible_ms=(-?\d+) post_ms=(-?\d+)", r.stdout)
            if not m:
                raise RuntimeError("start probe: " + r.stdout + r.stderr)
            if k > 0:  # the first round warms the disk cache
                times[s.name][0].append(int(m.group(1)))
                times[s.name][1].append(int(m.group(2)))
            time.sleep(1)
    print("\nstart (median of %d; each start with a fresh runtime folder)" % bench.args.rounds)
    for s in subjects:
        v, p = times[s.name]
        print("  %-28s to bar visible %6.0f ms   to first post %6.0f ms   (visible %s; post %s)"
              % (s.name, statistics.median(v), statistics.median(p), v, p))
    results["start"] = {n: (statistics.median(v), statistics.median(p)) for n, (v, p) in times.items()}


def phase_bridge(bench, subjects):
    print("\nhost-to-page call (bridge benchmark, median)")
    for s in subjects:
        if not s.build:
            continue
        exe = os.path.join(s.build, "tests", "bench", "browser", "browser_bench")
        if not os.access(exe, os.X_OK):
            print("  %-28s (no browser_bench in this build)" % s.name)
            continue
        r = subprocess.run([exe], env=bench.env, capture_output=True, text=True, timeout=300)
        for line in r.stdout.splitlines():
            if "->" in line:
                print("  %-28s %s" % (s.name, line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("source")
    parser.add_argument("--compare", help="a second build tree, measured in the same run")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu-seconds", type=float, default=60)
    parser.add_argument("--growth-minutes", type=int, default=5)
    parser.add_argument("--phases", default="memory,cpu,start,bridge",
                        help="any of memory, cpu, start, bridge, growth (growth is not in the default)")
    parser.add_argument("--minutes", type=int, default=150, help="length of the growth phase, real minutes")
    parser.add_argument("--settle-minutes", type=int, default=30,
                        help="the growth phase's slopes are taken after this many minutes")
    args = parser.parse_args()
    bench = Bench(args)
    bench.bundle_copy = os.path.join(bench.root, "bundle")
    bench.bundle_base = None
    subjects = [Subject(bench, "velmora", os.path.abspath(args.build))]
    if args.compare:
        subjects.append(Subject(bench, "velmora (compared)", os.path.abspath(args.compare), 1))
    subjects.append(Subject(bench, "bare WebKitGTK view", None))
    results = {}
    load = os.getloadavg()
    print("program benchmark: %d cores, load average %.2f %.2f %.2f at the start" % ((os.cpu_count() or 0,) + load))
    try:
        phases = args.phases.split(",")
        if "memory" in phases:
            phase_memory(bench, subjects, results)
        if "cpu" in phases:
            phase_cpu(bench, subjects, results, "short", "short posts only (hold and roll)")
            phase_cpu(bench, subjects, results, "mix", "the seed's mix", args.growth_minutes)
            phase_cpu(bench, subjects, results, "long", "long posts (continuous sideways scrolling)", hidden=True)
        if "start" in phases:
            phase_start(bench, subjects, results)
        if "bridge" in phases:
            phase_bridge(bench, subjects)
        if "growth" in phases:
            phase_growth(bench, subjects, results)
    finally:
        bench.close()
    print("\nload average at the end: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
