#!/usr/bin/env python3
"""Compares vxounzip and vxopack with independent peers: Info-ZIP unzip and
Python's zipfile.

usage: peer_compare.py VXOUNZIP VXOPACK FIXTURES

Every check prints one line; the script exits 1 if any check failed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

VXOUNZIP, VXOPACK, FIXTURES = sys.argv[1:4]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def tree(root):
    """{relative path: bytes} of the files under root, folders as None."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            out[os.path.relpath(os.path.join(dirpath, d), root)] = None
        for f in filenames:
            p = os.path.join(dirpath, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = fh.read()
    return out


def stored_name(info):
    """The entry name as its bytes read in UTF-8 (zipfile decodes names
    without the UTF-8 flag as code page 437)."""
    if info.flag_bits & 0x800:
        return info.orig_filename
    return info.orig_filename.encode("cp437").decode("utf-8")


def fx(name):
    return os.path.join(FIXTURES, name)


work = tempfile.mkdtemp(prefix="vxo-peer-")
try:
    # --- extraction: same trees as Info-ZIP unzip ---------------------------
    cases = [("izip_tree.zip", []), ("py_tree.zip", []), ("bit3.zip", []), ("prefixed.zip", []),
             ("stored.zip", []), ("folders.zip", []), ("encrypted.zip", ["secret"])]
    for name, password in cases:
        ours = os.path.join(work, "ours-" + name)
        theirs = os.path.join(work, "theirs-" + name)
        cmd = [VXOUNZIP] + (["--password", password[0]] if password else []) + ["extract", fx(name), ours]
        r = run(cmd)
        check(r.returncode == 0, "vxounzip extracts %s (%s)" % (name, r.stderr.decode().strip()))
        peer = ["unzip", "-q", "-o"] + (["-P", password[0]] if password else []) + [fx(name), "-d", theirs]
        # unzip warns (status 1) about leading data and backslash names, and still extracts.
        rp = run(peer)
        check(rp.returncode in (0, 1), "unzip extracts %s" % name)
        check(tree(ours) == tree(theirs), "%s: the same tree as unzip" % name)

    # Dates: the same last-write times as unzip gives (local time, DOS resolution).
    ours = os.path.join(work, "ours-izip_tree.zip", "img", "big.bin")
    theirs = os.path.join(work, "theirs-izip_tree.zip", "img", "big.bin")
    check(int(os.stat(ours).st_mtime) // 2 == int(os.stat(theirs).st_mtime) // 2, "last-write time as unzip sets it")

    # Damaged archives: both tools report failure.
    for name in ("zlib_error.zip", "crc_error.zip"):
        r = run([VXOUNZIP, "extract", fx(name), os.path.join(work, "d-" + name)])
        rp = run(["unzip", "-q", "-o", fx(name), "-d", os.path.join(work, "dp-" + name)])
        check(r.returncode == 1 and rp.returncode != 0, "%s fails in both tools" % name)
        check(b"\xe5\x8f\x91\xe7\x94\x9f\xe9\x94\x99\xe8\xaf\xaf" in r.stderr, "%s: the error text is on stderr" % name)

    # Hostile names: refused, nothing outside the target.
    for name in ("hostile_dotdot.zip", "hostile_abs.zip", "hostile_dotdot_bs.zip"):
        target = os.path.join(work, "h", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        r = run([VXOUNZIP, "extract", fx(name), target])
        check(r.returncode == 1, "%s refused" % name)
        check(not os.path.exists(os.path.join(work, "h", "evil.txt"))
              and not os.path.exists("/tmp/velmora-unzip-test-evil.txt"), "%s wrote nothing outside" % name)

    # Options: junk paths and keep.
    junk = os.path.join(work, "junk")
    r = run([VXOUNZIP, "--junk-paths", "extract", fx("folders.zip"), junk])
    check(r.returncode == 0 and sorted(os.listdir(junk)) == ["1.gif"], "--junk-paths drops the folders")
    with open(os.path.join(junk, "1.gif"), "wb") as f:
        f.write(b"mine")
    r = run([VXOUNZIP, "--junk-paths", "--keep", "extract", fx("folders.zip"), junk])
    check(r.returncode == 0 and open(os.path.join(junk, "1.gif"), "rb").read() == b"mine", "--keep keeps files")
    r = run([VXOUNZIP, "extract", fx("small.vxo"), os.path.join(work, "wrongset")])
    check(r.returncode == 1, "a private archive needs --private")
    r = run([VXOUNZIP, "--private", "extract", fx("small.vxo"), os.path.join(work, "rightset")])
    check(r.returncode == 0, "--private opens it")
    r = run([VXOUNZIP, "--bogus", "list", fx("small.zip")])
    check(r.returncode == 2, "unknown options are a usage error")

    # --- listing: the same entries, sizes, CRCs and dates as zipfile --------
    for name, private in (("izip_tree.zip", False), ("py_tree.vxo", True)):
        r = run([VXOUNZIP] + (["--private"] if private else []) + ["list", fx(name)])
        rows = r.stdout.decode("utf-8").splitlines()
        check(r.returncode == 0 and rows[0] == "文件名|原大小|压缩后大小|方法|压缩比率|日期|时间|CRC-32",
              "%s: header row first" % name)
        peer_name = name.replace(".vxo", ".zip")
        infos = zipfile.ZipFile(fx(peer_name)).infolist()
        expected = []
        for i in infos:
            y, mo, d, h, mi, _ = i.date_time
            expected.append((i.orig_filename, i.file_size, i.compress_size, "%02d-%02d-%02d" % (mo, d, y % 100),
                             "%02d:%02d" % (h, mi), "%08x" % i.CRC))
        got = []
        for row in rows[1:]:
            f = row.split("|")
            got.append((f[0], int(f[1]), int(f[2]), f[5], f[6], f[7]))
        check(got == expected, "%s: rows agree with zipfile" % name)
        check(all(re.fullmatch(r"[ 0-9]{3,}%", row.split("|")[4]) for row in rows[1:]), "%s: ratio column" % name)

    # --- the packer: read back by unzip and zipfile -------------------------
    src = os.path.join(work, "packsrc")
    os.makedirs(os.path.join(src, "style", "default"))
    files = {"index.html": b"<html>\r\n" * 100, "style/default/style.css": b"body{}\r\n", "empty.txt": b"",
             "\xe4\xb8\xad.txt".encode("latin-1").decode("utf-8"): b"utf-8 name"}
    stamp = time.mktime((2010, 5, 24, 15, 44, 11, 0, 0, -1))
    for rel, data in files.items():
        p = os.path.join(src, rel)
        with open(p, "wb") as f:
            f.write(data)
        os.utime(p, (stamp, stamp))
    paths = [os.path.join(src, rel) for rel in files]
    std = os.path.join(work, "packed.zip")
    r = run([VXOPACK, "--standard", std, src] + paths)
    check(r.returncode == 0, "vxopack --standard packs")
    check(run(["unzip", "-tq", std]).returncode == 0, "unzip -t accepts the packed archive")
    z = zipfile.ZipFile(std)
    infos = z.infolist()
    check([stored_name(i) for i in infos] == sorted(k.replace("/", "\\") for k in files), "names sorted, backslashes")
    check(all(i.create_version == 0 and i.extract_version == 20 and i.flag_bits == 0 and i.compress_type == 8
              and i.extra == b"" and i.comment == b"" for i in infos), "bundle values in every entry")
    check(all(i.date_time == (2010, 5, 24, 15, 44, 10) for i in infos), "the files' own dates")
    check(all(z.read(i) == files[stored_name(i).replace("\\", "/")] for i in infos), "zipfile reads the data back")
    check(z.comment == b"", "no archive comment")

    priv = os.path.join(work, "packed.vxo")
    r = run([VXOPACK, priv, src] + paths)
    out = os.path.join(work, "unpacked")
    r2 = run([VXOUNZIP, "--private", "extract", priv, out])
    check(r.returncode == 0 and r2.returncode == 0 and tree(out) == tree(src), "private pack and extract round trip")

    r = run([VXOPACK, os.path.join(work, "bad.vxo"), src, "/etc/hostname"])
    check(r.returncode == 1 and not os.path.exists(os.path.join(work, "bad.vxo")), "files outside BASE are refused")
    longname = os.path.join(src, "x" * 200, "y" * 60)
    os.makedirs(os.path.dirname(longname))
    open(longname, "wb").close()
    r = run([VXOPACK, os.path.join(work, "bad.vxo"), src, longname])
    check(r.returncode == 1, "names of 256 bytes or more are refused")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
