#!/usr/bin/env python3
"""Extraction benchmark: the project's reader (vxounzip, which extracts as
the program's extraction component does) against Info-ZIP unzip, in the
same run, on the same standard archive made by Info-ZIP zip.

usage: bench_extract.py VXOUNZIP [WORKDIR] [--rounds N]

Makes (once, kept in WORKDIR) a tree of about 150 MB in 2,400 files, a
third text-like and compressible, two thirds random, from 1 KiB to 6 MiB,
and packs it with `zip -r` into an archive of more than 100 MB. Then extracts it alternately with both tools N times (3 by
default) into fresh folders, checks the two results are the same, and prints
the median times and their ratio (vxounzip / unzip; at most 1.0 means no
slower than unzip).
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

FILES = 2400
TARGET_BYTES = 150 * 1024 * 1024


def make_tree(src):
    rng = random.Random(20100524)
    words = [b"velmora", b"microblog", b"reply", b"quote", b"stock", b"friend", b"follow", b"bar",
             b"\xe8\xaf\x84\xe8\xae\xba", b"\xe8\x82\xa1\xe7\xa5\xa8", b"<div class=\"post\">", b"</div>\r\n"]
    pool = bytearray()
    while len(pool) < 4 * 1024 * 1024:
        pool += rng.choice(words) + (b"\r\n" if rng.random() < 0.08 else b" ")
    pool = bytes(pool)
    sizes = []
    for i in range(FILES):
        if i % 200 == 1:
            sizes.append(rng.randint(3 * 1024 * 1024, 6 * 1024 * 1024))
        else:
            sizes.append(int(rng.lognormvariate(9.5, 1.2)) + 1024)
    scale = TARGET_BYTES / sum(sizes)
    total = 0
    for i, size in enumerate(sizes):
        size = max(1024, int(size * scale))
        folder = os.path.join(src, "d%02d" % (i % 40), "s%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        if i % 3 == 0:
            start = rng.randrange(0, len(pool) - 1)
            data = (pool[start:] + pool)[:size]
        else:
            data = rng.randbytes(size)
        with open(os.path.join(folder, "f%04d.%s" % (i, "html" if i % 3 == 0 else "bin")), "wb") as f:
            f.write(data)
        total += size
    return total


def timed(cmd):
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(cmd), r.stderr.decode(errors="replace")))
    return elapsed


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    if mismatch or errors:
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vxounzip")
    ap.add_argument("workdir", nargs="?", default=os.path.join(os.getcwd(), "bench-unzip"))
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    for tool in ("zip", "unzip"):
        if shutil.which(tool) is None:
            sys.exit("Info-ZIP %s is missing (Debian package %s)" % (tool, tool))

    work = os.path.abspath(args.workdir)
    os.makedirs(work, exist_ok=True)
    src = os.path.join(work, "src")
    archive = os.path.join(work, "bench.zip")
    if not os.path.exists(archive):
        shutil.rmtree(src, ignore_errors=True)
        print("making %d files ..." % FILES, flush=True)
        make_tree(src)
        subprocess.run(["zip", "-q", "-r", archive, "."], cwd=src, check=True)
    listing = subprocess.run(["unzip", "-Z", "-t", archive], stdout=subprocess.PIPE, check=True).stdout.decode()
    print("archive: %s (%s)" % (archive, listing.strip()))
    size = os.path.getsize(archive)
    print("archive size: %.1f MB" % (size / 1e6))
    if size < 100 * 1000 * 1000:
        sys.exit("the archive is smaller than 100 MB; delete %s to make it anew" % archive)

    ours, theirs = [], []
    out_ours = os.path.join(work, "out-vxounzip")
    out_theirs = os.path.join(work, "out-unzip")
    for r in range(args.rounds):
        for out in (out_ours, out_theirs):
            shutil.rmtree(out, ignore_errors=True)
        # Alternate the order so neither tool always runs on a warmer cache.
        runs = [("vxounzip", [args.vxounzip, "extract", archive, out_ours], ours),
                ("unzip", ["unzip", "-q", "-o", archive, "-d", out_theirs], theirs)]
        if r % 2:
            runs.reverse()
        for name, cmd, times in runs:
            subprocess.run(["sync"])
            t = timed(cmd)
            times.append(t)
            print("round %d  %-8s %.3f s" % (r + 1, name, t), flush=True)
    if not same_tree(out_ours, out_theirs):
        sys.exit("the two extractions differ")
    print("both extractions are identical")
    mo, mt = statistics.median(ours), statistics.median(theirs)
    print("median vxounzip %.3f s, unzip %.3f s" % (mo, mt))
    print("ratio vxounzip/unzip = %.3f (goal <= 1.0)" % (mo / mt))
    for out in (out_ours, out_theirs):
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
