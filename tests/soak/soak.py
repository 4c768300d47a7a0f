#!/usr/bin/env python3
"""A day of the bar in minutes: the real program against the reference portal.

Runs inside a private X display and D-Bus session:

    tests/support/gui-session.sh --wm python3 tests/soak/soak.py BUILD_DIR SOURCE_DIR [options]

The bar's refresh interval is shortened by the test-only deployment value
G_TESTREFRESHINTERVAL (default 1250 ms: twelve hours of one-minute refreshes
pass in fifteen minutes). Posts arrive all the time (lina posts every two
intervals); the portal's failure injection is switched through its control
service in phases: 500s, dropped connections, truncated bodies, 503 with
Retry-After, latency above the time limit, a mix, and the portal stopped and
started again on the same port. Memory (PSS of the program and all its
WebKit processes, from /proc/PID/smaps_rollup) is sampled throughout; the
growth goal is judged on its anonymous part, which other programs mapping the
same libraries cannot make smaller or larger.

Options:
  --minutes M        length of the run (default 15; the short test uses 2)
  --interval-ms N    the refresh interval (default 1250)
  --report FILE      also write the figures as JSON
  --no-memory-goal   print the memory figures without judging the growth
  --memory-goal P    the anonymous memory may grow by P percent (default 10)

Printed: memory at start and end and the growth in percent, timeline
requests (and how many failed), refreshes that ran late by more than one
interval (a refresh missing before a phase's end or the run's end counts as
late too), and how long after each recovery the bar had a good answer again.
Exit status 1 when a goal is missed: anonymous memory grown by more than
the goal, a refresh late by more than one interval, or no good answer within
the wait in force plus one interval after a recovery.
"""
import argparse
import base64
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e", "program"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import process_tree  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build")
parser.add_argument("source")
parser.add_argument("--minutes", type=float, default=15.0)
parser.add_argument("--interval-ms", type=int, default=1250)
parser.add_argument("--report")
# The growth goal is judged on anonymous memory; --no-memory-goal only prints.
parser.add_argument("--no-memory-goal", action="store_true")
parser.add_argument("--memory-goal", type=float, default=10.0)
ARGS = parser.parse_args()

# The end-to-end helpers read BUILD, SOURCE and a case name from the command line.
sys.argv = [sys.argv[0], ARGS.build, ARGS.source, "soak"]
import velmora_e2e as e2e  # noqa: E402
from velmora_e2e import World, check, wait_for  # noqa: E402

TIMELINE = "/api/statuses/friends_timeline.json"
MAX_BACKOFF = 10  # intervals
HOUR_MS = 3600000


# ---------------------------------------------------------------- the world

class Soak:
    def __init__(self):
        self.interval = ARGS.interval_ms / 1000.0
        self.limit = min(30.0, self.interval)  # the bar's time limit of a refresh
        self.world = World(portal_args=["--control", "on"])
        conf = os.path.join(self.world.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf")
        with open(conf, encoding="utf-8") as f:
            text = f.read()
        self.base = re.search(r"^ProductSite=(\S+)$", text, re.M).group(1)
        self.port = int(re.search(r":(\d+)/$", self.base).group(1))
        with open(conf, "a", encoding="utf-8") as f:
            f.write("G_TESTREFRESHINTERVAL=%d\n" % ARGS.interval_ms)
        self.samples = []        # (time, kB)
        self.anon = []           # (time, anonymous kB)
        self.kinds = []          # (time, {process name: kB})
        self.late_detail = []
        self.phases = []         # (start, end, name, settings)
        self.posted = 0
        self.stopping = threading.Event()

    # ---- the portal
    def control(self, **settings):
        q = urllib.parse.urlencode(settings)
        with urllib.request.urlopen(self.base + "portal-control/injection?" + q, timeout=30) as r:
            r.read()

    def stop_portal(self):
        w = self.world
        w.portal.send_signal(signal.SIGTERM)
        w.portal.wait(60)

    def start_portal(self):
        w = self.world
        w.portal = subprocess.Popen(
            [e2e.PORTAL, "--config", os.path.join(e2e.SOURCE, "portal", "data", "portal.conf"),
             "--port", str(self.port), "--log", w.portal_log, "--control", "on"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=w.env, text=True)
        w.procs.append(w.portal)
        line = w.portal.stdout.readline()
        check(line.startswith("listening on "), "the portal did not start again: " + line)

    # ---- posts arriving
    def poster(self):
        auth = "Basic " + base64.b64encode(b"lina:lina1").decode()
        n = 0
        while not self.stopping.wait(2 * self.interval):
            n += 1
            body = urllib.parse.urlencode({"status": "浸泡测试第 %d 条 %s" % (n, time.strftime("%H:%M:%S")),
                                           "source": "soak", "location": ""}).encode()
            req = urllib.request.Request(self.base + "api/statuses/update.json", data=body,
                                         headers={"Authorization": auth})
            try:
                with urllib.request.urlopen(req, timeout=10) as r:
                    r.read()
                self.posted += 1
            except Exception:
                pass  # the portal is down or slow in this phase

    # ---- memory
    def family(self):
        """The program and every process below it."""
        return process_tree.tree(self.world.bar.pid)

    def pss_kb(self):
        """Total PSS, PSS per kind of process (by its name), and the
        anonymous part of the total."""
        total, kinds, anon = 0, {}, 0
        for pid in self.family():
            try:
                with open("/proc/%d/comm" % pid) as f:
                    name = f.read().strip()
                with open("/proc/%d/smaps_rollup" % pid) as f:
                    for line in f:
                        if line.startswith("Pss:"):
                            kb = int(line.split()[1])
                            total += kb
                            kinds[name] = kinds.get(name, 0) + kb
                        elif line.startswith("Pss_Anon:"):
                            anon += int(line.split()[1])
            except OSError:
                pass
        return total, kinds, anon

    def sampler(self):
        while not self.stopping.wait(2.0):
            if self.world.bar.poll() is None:
                total, kinds, anon = self.pss_kb()
                self.samples.append((time.time(), total))
                self.anon.append((time.time(), anon))
                self.kinds.append((time.time(), kinds))

    # ---- the run
    def run(self):
        w = self.world
        w.set("UserName", "demo")
        w.set("Password", base64.b64encode(b"demo").decode())
        w.set("SavePassword", "1")
        w.set("AutoLogin", "1")
        w.start()
        w.bar_window()
        w.wait_signed_in()
        wait_for("the first timeline", lambda: w.portal_requests(TIMELINE), 60)
        threads = [threading.Thread(target=self.poster, daemon=True), threading.Thread(target=self.sampler, daemon=True)]
        for t in threads:
            t.start()
        total = ARGS.minutes * 60.0
        plan = [
            ("normal", 0.12, {}),
            ("500", 0.07, dict(fail_rate=1, fail_kinds="500")),
            ("normal", 0.06, {}),
            ("drop", 0.07, dict(fail_rate=1, fail_kinds="drop")),
            ("normal", 0.06, {}),
            ("truncate", 0.07, dict(fail_rate=1, fail_kinds="truncate")),
            ("normal", 0.06, {}),
            ("503 Retry-After", 0.06, dict(fail_rate=1, fail_kinds="503", retry_after=max(1, round(3 * self.interval)))),
            ("normal", 0.06, {}),
            ("latency", 0.07, dict(latency_ms=int(2500 * self.limit))),
            ("normal", 0.06, {}),
            ("mixed 30 %", 0.08, dict(fail_rate=0.3, fail_kinds="500,drop,truncate,503")),
            ("portal down", 0.06, None),
            ("normal", 0.10, {}),
        ]
        for name, share, settings in plan:
            start = time.time()
            if settings is None:
                self.stop_portal()
            else:
                base = dict(latency_ms=0, fail_rate=0, fail_kinds="500", fail_path_prefix=TIMELINE, retry_after=5)
                base.update(settings)
                settings = base
                self.control(**settings)
            time.sleep(share * total)
            if settings is None:
                self.start_portal()
                self.control(latency_ms=0, fail_rate=0)
            self.phases.append((start, time.time(), name, settings))
            check(w.bar.poll() is None, "the program ended during phase " + name)
        # let the last refreshes land
        time.sleep(3 * self.interval)
        self.run_end = time.time()
        self.stopping.set()
        for t in threads:
            t.join(30)
        w.screenshot("end")

    # ---- figures
    def requests(self):
        """Timeline requests from the portal's log: (arrival, status, injected kind)."""
        out = []
        with open(self.world.portal_log, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) < 5 or not parts[3].startswith(TIMELINE):
                    continue
                when = datetime.strptime(parts[0], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()
                status = parts[4]
                kind = parts[5][len("injected-"):] if len(parts) > 5 and parts[5].startswith("injected-") else ""
                if status == "dropped":
                    kind = "drop"
                out.append((when, status, kind))
        return out

    def phase_at(self, t):
        for start, end, name, settings in self.phases:
            if start <= t < end:
                return name, settings or {}
        return "normal", {}

    def figures(self):
        iv = self.interval
        reqs = self.requests()
        failed, outcomes = 0, []
        for when, status, kind in reqs:
            _, settings = self.phase_at(when)
            slow = settings.get("latency_ms", 0) / 1000.0 > self.limit
            ok = status == "200" and not kind and not slow
            failed += 0 if ok else 1
            retry = settings.get("retry_after", 0) * 1000 if kind in ("429", "503") else -1
            outcomes.append((when, ok, slow, retry))
        # Lateness: how much later than the bar's own plan each refresh came.
        # The plan after each request: the wait the bar owes before the next.
        plans, n_fail = [], 0
        for t0, ok, slow, retry in outcomes:
            n_fail = 0 if ok else n_fail + 1
            wait = iv
            for _ in range(1, n_fail):
                wait = min(wait * 2, MAX_BACKOFF * iv)
            if retry > wait * 1000:
                wait = min(retry / 1000.0, max(MAX_BACKOFF * iv, HOUR_MS / 60000.0 * iv))
            plans.append(wait + (self.limit if slow else 0.0))
        late, worst = 0, 0.0
        down = [(s, e) for s, e, name, _ in self.phases if name == "portal down"]

        def spans_down(t0, t1):
            return any(t0 < e and t1 > s for s, e in down)
        for (t0, _, _, _), expected, (t1, _, _, _) in zip(outcomes, plans, outcomes[1:]):
            if spans_down(t0, t1):
                # the attempts while the portal was away are not in its log:
                # after it came back, the next one is due within the
                # longest wait
                e = max(e for s, e in down if t0 < e and t1 > s)
                lateness = (t1 - e) - MAX_BACKOFF * iv
            else:
                lateness = (t1 - t0) - expected
            worst = max(worst, lateness)
            if lateness > iv:
                late += 1
                self.late_detail.append("at %.1f s (%s): %.2f s after the previous, %.2f s planned" % (
                    t1 - reqs[0][0], self.phase_at(t1)[0], t1 - t0, expected))
        # The gap to each phase's end (and the run's), where no later request
        # is judged above: after the last one of the run, or before the
        # portal went away. A bar that stopped refreshing shows here.
        ends = [(e, name) for _, e, name, _ in self.phases if name != "portal down"] + [(self.run_end, "the run")]
        for e, name in ends:
            before = [i for i, o in enumerate(outcomes) if o[0] < e]
            if not before:
                continue
            i = before[-1]
            t0 = outcomes[i][0]
            if i + 1 < len(outcomes) and not spans_down(t0, outcomes[i + 1][0]):
                continue
            if spans_down(t0, e):
                continue  # judged from the portal's return, above
            lateness = (e - t0) - plans[i]
            worst = max(worst, lateness)
            if lateness > iv:
                late += 1
                self.late_detail.append("at the end of %s (%.1f s): no refresh for %.2f s, %.2f s planned" % (
                    name, e - reqs[0][0], e - t0, plans[i]))
        # Recovery: from the end of each failure phase to the next good answer.
        recoveries = []
        for i, (start, end, name, settings) in enumerate(self.phases):
            # measured where the portal is healthy again
            if name == "normal" or (i + 1 < len(self.phases) and self.phases[i + 1][2] != "normal"):
                continue
            good = [t for t, ok, _, _ in outcomes if ok and t >= end]
            recoveries.append((name, (good[0] - end) if good else None))
        # Memory: the median of the first and the last minute of samples
        # (after the start-up settled).
        def median(v):
            v = sorted(v)
            return v[len(v) // 2] if v else 0
        t_start = self.samples[0][0] if self.samples else 0
        span = min(60.0, 0.1 * ARGS.minutes * 60.0)
        first = [kb for t, kb in self.samples if t_start + span / 2 <= t < t_start + 1.5 * span]
        last = [kb for t, kb in self.samples if t >= self.samples[-1][0] - span] if self.samples else []
        m0, m1 = median(first), median(last)
        def kinds_in(t0, t1):
            names = {}
            for t, k in self.kinds:
                if t0 <= t < t1:
                    for n, kb in k.items():
                        names.setdefault(n, []).append(kb)
            return {n: round(median(v) / 1024.0, 1) for n, v in names.items()}
        per_process = {}
        if self.samples:
            per_process = {"start": kinds_in(t_start + span / 2, t_start + 1.5 * span),
                           "end": kinds_in(self.samples[-1][0] - span, self.samples[-1][0] + 1)}
        growth = 100.0 * (m1 - m0) / m0 if m0 else 0.0
        a0 = median([kb for t, kb in self.anon if t_start + span / 2 <= t < t_start + 1.5 * span])
        a1 = median([kb for t, kb in self.anon if t >= self.anon[-1][0] - span] if self.anon else [])
        anon_growth = 100.0 * (a1 - a0) / a0 if a0 else 0.0
        worst_recovery = max([r for _, r in recoveries if r is not None] or [0.0])
        return {
            "minutes": ARGS.minutes,
            "interval_ms": ARGS.interval_ms,
            "simulated_hours": round(ARGS.minutes * 60.0 / iv / 60.0, 2),
            "memory_start_mb": round(m0 / 1024.0, 1),
            "memory_end_mb": round(m1 / 1024.0, 1),
            "memory_peak_mb": round(max([kb for _, kb in self.samples] or [0]) / 1024.0, 1),
            "growth_percent": round(growth, 1),
            "anon_start_mb": round(a0 / 1024.0, 1),
            "anon_end_mb": round(a1 / 1024.0, 1),
            "anon_growth_percent": round(anon_growth, 1),
            "memory_by_process_mb": per_process,
            "timeline_requests": len(reqs),
            "failed_requests": failed,
            "posts_made": self.posted,
            "late_refreshes": late,
            "worst_lateness_intervals": round(worst / iv, 2),
            "recoveries_s": {name: (None if r is None else round(r, 2)) for name, r in recoveries},
            "worst_recovery_intervals": round(worst_recovery / iv, 2),
            "missing_recoveries": [name for name, r in recoveries if r is None],
        }


def main():
    soak = Soak()
    code = 0
    try:
        soak.run()
        f = soak.figures()
        print("soak: %(minutes)s min, interval %(interval_ms)d ms (%(simulated_hours)s simulated hours)" % f)
        print("memory (PSS of velmora and its WebKit processes): start %(memory_start_mb)s MB, end %(memory_end_mb)s MB, "
              "peak %(memory_peak_mb)s MB, growth %(growth_percent)s %%" % f)
        print("anonymous: start %(anon_start_mb)s MB, end %(anon_end_mb)s MB, growth %(anon_growth_percent)s %%" % f)
        print("by process (MB): start %s; end %s" % (f["memory_by_process_mb"].get("start"), f["memory_by_process_mb"].get("end")))
        print("timeline requests: %(timeline_requests)d, failed %(failed_requests)d; posts made meanwhile %(posts_made)d" % f)
        print("late refreshes (by more than one interval): %(late_refreshes)d; worst lateness %(worst_lateness_intervals)s intervals" % f)
        for line in soak.late_detail:
            print("  late: " + line)
        print("good answer after recovery (s): " + ", ".join("%s %s" % (k, v) for k, v in f["recoveries_s"].items()))
        if ARGS.report:
            with open(ARGS.report, "w", encoding="utf-8") as out:
                json.dump(f, out, indent=2, ensure_ascii=False)
            import shutil
            shutil.copy(soak.world.portal_log, os.path.splitext(ARGS.report)[0] + "-portal.log")
        problems = []
        if f["anon_growth_percent"] > ARGS.memory_goal and not ARGS.no_memory_goal:
            problems.append("anonymous memory grew by %s %%" % f["anon_growth_percent"])
        if f["late_refreshes"]:
            problems.append("%d late refreshes" % f["late_refreshes"])
        if f["missing_recoveries"]:
            problems.append("no good answer after: " + ", ".join(f["missing_recoveries"]))
        # a good answer within the longest wait plus one interval
        if f["worst_recovery_intervals"] > MAX_BACKOFF + 1:
            problems.append("slow recovery: %s intervals" % f["worst_recovery_intervals"])
        if problems:
            print("soak: goal missed: " + "; ".join(problems))
            code = 1
        else:
            print("soak: goals met")
    except e2e.Failure as e:
        soak.world.screenshot("failure")
        print("soak FAILED: %s" % e, file=sys.stderr)
        code = 1
    finally:
        soak.stopping.set()
        soak.world.close()
    return code


if __name__ == "__main__":
    sys.exit(main())
