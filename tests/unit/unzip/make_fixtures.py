#!/usr/bin/env python3
"""Makes the archive fixtures of the reader's tests.

usage: make_fixtures.py OUTDIR

Standard archives come from two independent writers, Python's zipfile and
Info-ZIP zip; the private-set copies ("*.vxo") are the same bytes with the
signature of every record replaced, at the record positions only. Source
trees that archives were made from are kept under OUTDIR/src/ so tests can
compare extracted files byte for byte.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

STD = {"local": b"PK\x03\x04", "central": b"PK\x01\x02", "end": b"PK\x05\x06"}
PRIV = {"local": b"VEXO", "central": b"\x56\x05\x18\x0f", "end": b"\x16\x18\x0f\x1e"}


def find_end(data, sig):
    """Position of the end record nearest to the end of the file."""
    pos = data.rfind(sig)
    if pos < 0:
        raise ValueError("no end record")
    return pos


def record_positions(data, sigs, end=None):
    """(end position, [central positions], [local positions]) of an archive."""
    if end is None:
        end = find_end(data, sigs["end"])
    count, cd_size, cd_off = struct.unpack_from("<HII", data, end + 10)
    before = end - (cd_off + cd_size)
    central, local = [], []
    pos = cd_off + before
    for _ in range(count):
        if data[pos:pos + 4] != sigs["central"]:
            if count == 0xFFFF:
                break  # the count says "unknown"; the records end here
            raise ValueError("central record expected at %d" % pos)
        central.append(pos)
        nlen, xlen, clen = struct.unpack_from("<HHH", data, pos + 28)
        (loff,) = struct.unpack_from("<I", data, pos + 42)
        local.append(loff + before)
        pos += 46 + nlen + xlen + clen
    return end, central, local


def to_private(data, end=None):
    end, central, local = record_positions(data, STD, end)
    out = bytearray(data)
    for p in local:
        assert out[p:p + 4] == STD["local"]
        out[p:p + 4] = PRIV["local"]
    for p in central:
        out[p:p + 4] = PRIV["central"]
    out[end:end + 4] = PRIV["end"]
    return bytes(out)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_pair(outdir, name, data, end=None):
    """Writes NAME.zip (standard) and NAME.vxo (private) from standard bytes;
    `end` names the real end record where the comment holds a second one."""
    write(os.path.join(outdir, name + ".zip"), data)
    write(os.path.join(outdir, name + ".vxo"), to_private(data, end))


def fixed_info(name, date=(2010, 5, 24, 15, 44, 0), method=zipfile.ZIP_DEFLATED):
    zi = zipfile.ZipInfo(name, date_time=date)
    zi.compress_type = method
    zi.create_system = 0
    return zi


def zip_bytes(entries, comment=b""):
    """entries: list of (ZipInfo or name, data bytes or None for a folder)."""
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for info, payload in entries:
            if isinstance(info, str):
                info = fixed_info(info)
            z.writestr(info, payload if payload is not None else b"")
        z.comment = comment
    return buf.getvalue()


def text_block(rng, size):
    words = [b"velmora", b"bar", b"post", b"reply", b"stock", b"quote", b"friend", b"\xe8\xaf\x84\xe8\xae\xba"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\r\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def make_tree(root, rng):
    """A small page-like tree; returns {relative path: bytes}."""
    files = {
        "mainindex.html": b"\xef\xbb\xbf<!DOCTYPE html>\r\n" + text_block(rng, 17000),
        "fun.js": text_block(rng, 9000),
        "empty.txt": b"",
        "style/default/style.css": text_block(rng, 3000),
        "style/default/bg.png": bytes(rng.getrandbits(8) for _ in range(700)),
        "fp/1.gif": bytes(rng.getrandbits(8) for _ in range(1500)),
        "img/big.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
    }
    for rel, payload in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, payload)
        # A fixed date (2010-05-24 15:44:10 local time) so entries carry known times.
        t = time.mktime((2010, 5, 24, 15, 44, 10, 0, 0, -1))
        os.utime(path, (t, t))
    return files


def run(cmd, cwd=None, stdout=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=stdout)


def main():
    outdir = sys.argv[1]
    if os.path.isdir(outdir):
        shutil.rmtree(outdir)
    os.makedirs(outdir)
    rng = random.Random(20100524)

    # --- source tree and archives of it from both writers -------------------
    tree = os.path.join(outdir, "src", "tree")
    files = make_tree(tree, rng)

    # Python's zipfile: deflated entries (backslash names, as in the bundle),
    # one stored entry and no folder entries.
    entries = []
    for rel in sorted(files):
        zi = fixed_info(rel.replace("/", "\\"), date=(2010, 5, 24, 15, 44, 10))
        if rel == "fun.js":
            zi.compress_type = zipfile.ZIP_STORED
        entries.append((zi, files[rel]))
    write_pair(outdir, "py_tree", zip_bytes(entries))

    # Info-ZIP zip: forward slashes, folder entries, Unix extra fields.
    izip = os.path.join(outdir, "izip_tree.zip")
    run(["zip", "-q", "-r", izip, "."], cwd=tree)
    with open(izip, "rb") as f:
        write_pair(outdir, "izip_tree", f.read())

    # Info-ZIP zip writing to a pipe: local headers with bit 3 and zero sizes.
    data = subprocess.run(["zip", "-q", "-r", "-", "."], cwd=tree, check=True,
                          stdout=subprocess.PIPE).stdout
    write_pair(outdir, "bit3", data)
    # The same archive with bit 3 cleared in one local header (whose CRC and
    # sizes stay zero): that header now contradicts its central record.
    end, central, local = record_positions(data, STD)
    bad = bytearray(data)
    with_bit3 = [p for p in local if struct.unpack_from("<H", bad, p + 6)[0] & 8]
    assert with_bit3, "zip to a pipe is expected to set bit 3"
    (flags,) = struct.unpack_from("<H", bad, with_bit3[0] + 6)
    struct.pack_into("<H", bad, with_bit3[0] + 6, flags & ~8)
    write_pair(outdir, "bit3_cleared", bytes(bad))

    # Encrypted entries (traditional PKWARE), password "secret".
    enc = os.path.join(outdir, "encrypted.zip")
    run(["zip", "-q", "-r", "-X", "-P", "secret", enc, "mainindex.html", "fun.js", "empty.txt"], cwd=tree)
    with open(enc, "rb") as f:
        write_pair(outdir, "encrypted", f.read())

    # --- hand-made edge cases (Python's zipfile plus patches) ---------------
    small = [("first.txt", b"first entry\n"), ("second.txt", b"second entry " * 50), ("third.txt", b"3\n")]
    base = zip_bytes(small)
    write_pair(outdir, "small", base)

    # Other data in front of the archive: offsets stay relative to the archive.
    write_pair(outdir, "prefixed", b"#!/bin/sh\nexit 0\n" + bytes(range(256)) * 8 + base)

    # An archive with nothing in it: the end record sits at offset 0.
    write_pair(outdir, "empty", zip_bytes([]))

    # Comments: the longest that is still found, one byte too long, and one
    # that carries a second, valid-looking end record nearest the end.
    write_pair(outdir, "comment_max", zip_bytes(small, comment=b"c" * (0xFFFF - 22)))
    write_pair(outdir, "comment_over", zip_bytes(small, comment=b"c" * (0xFFFF - 21)))
    plain = zip_bytes(small)
    end = find_end(plain, STD["end"])
    count, cd_size, cd_off = struct.unpack_from("<HII", plain, end + 10)
    lead = b"note: "
    fake_pos = end + 22 + len(lead)
    # The copy in the comment repeats the real record but claims a comment
    # of 7 bytes. Taken as the end record, it puts the directory right in
    # front of itself, where there is none.
    fake = struct.pack("<HHHHIIH", 0, 0, count, count, cd_size, cd_off, 7)
    data = bytearray(plain)
    comment_len = len(lead) + 22 + 7
    struct.pack_into("<H", data, end + 20, comment_len)
    write(os.path.join(outdir, "comment_sig.zip"), bytes(data) + lead + STD["end"] + fake + b"tail!!!")
    write(os.path.join(outdir, "comment_sig.vxo"),
          to_private(bytes(data), end) + lead + PRIV["end"] + fake + b"tail!!!")

    # Entry counts of 65535 in the end record (three real entries).
    data = bytearray(base)
    end = find_end(data, STD["end"])
    struct.pack_into("<HH", data, end + 8, 0xFFFF, 0xFFFF)
    write_pair(outdir, "count65535", bytes(data))

    # Method 12 (bzip2), between two deflated entries.
    m12 = fixed_info("bz.txt", method=zipfile.ZIP_BZIP2)
    write_pair(outdir, "method12", zip_bytes([small[0], (m12, b"bzip2 " * 100), small[2]]))

    # Stored entries only.
    st = [(fixed_info("a.bin", method=zipfile.ZIP_STORED), bytes(range(256)) * 300),
          (fixed_info("b.txt", method=zipfile.ZIP_STORED), b"stored\n")]
    write_pair(outdir, "stored", zip_bytes(st))

    # Damaged data. zlib_error: the second entry's deflate stream starts with
    # an invalid block type. crc_error: the second entry's CRC is wrong in
    # both headers. short_stored: the stored entry claims more bytes than its
    # data holds (both sizes patched alike, the data run into the directory).
    payload = [("first.txt", b"first entry\n"), ("middle.txt", text_block(rng, 40000)), ("last.txt", b"last\n")]
    good = zip_bytes(payload)
    end, central, local = record_positions(good, STD)
    data = bytearray(good)
    nlen, xlen = struct.unpack_from("<HH", data, local[1] + 26)
    data[local[1] + 30 + nlen + xlen] = 0xFF
    write_pair(outdir, "zlib_error", bytes(data))
    data = bytearray(good)
    (crc,) = struct.unpack_from("<I", data, central[1] + 16)
    struct.pack_into("<I", data, central[1] + 16, crc ^ 0x1)
    struct.pack_into("<I", data, local[1] + 14, crc ^ 0x1)
    write_pair(outdir, "crc_error", bytes(data))
    sd = zip_bytes([(fixed_info("short.bin", method=zipfile.ZIP_STORED), b"0123456789")])
    end, central, local = record_positions(sd, STD)
    data = bytearray(sd)
    struct.pack_into("<I", data, central[0] + 24, 20)
    struct.pack_into("<I", data, local[0] + 22, 20)
    write_pair(outdir, "short_stored", bytes(data))

    # Names for the case rules of unzFindFile: ASCII letters and bytes >= 0x80.
    names = [("Dir\\MixedCase.TXT", b"mixed"), ("\xc3\x84rger.txt".encode("latin-1").decode("utf-8"), b"umlaut"),
             ("lower.txt", b"lower")]
    write_pair(outdir, "case", zip_bytes(names))

    # Long names: 255, 256 and 300 bytes.
    long_entries = [("n" * 251 + ".txt", b"255"), ("m" * 252 + ".txt", b"256"),
                    ("d" * 100 + "/" + "e" * 195 + ".txt", b"300")]
    write_pair(outdir, "longnames", zip_bytes(long_entries))

    # Hostile names: each archive has a good entry before and after.
    hostile = {
        "hostile_dotdot": "../evil.txt",
        "hostile_dotdot_bs": "a\\..\\..\\evil.txt",
        "hostile_abs": "/tmp/velmora-unzip-test-evil.txt",
        "hostile_abs_bs": "\\tmp\\velmora-unzip-test-evil.txt",
        "hostile_dir": "../evil-folder/",
    }
    for name, bad_name in hostile.items():
        write_pair(outdir, name, zip_bytes([("before.txt", b"before\n"), (bad_name, b"evil\n"),
                                            ("after.txt", b"after\n")]))

    # Folder entries and the same name part in two folders (junk-paths rule).
    write_pair(outdir, "folders", zip_bytes([("x/", None), ("x\\y\\", None), ("x\\1.gif", b"first"),
                                             ("z\\1.gif", b"second")]))

    # The listing example row: central values of the bundle's main page.
    # mainindex.html, 17030 bytes, 5280 compressed, deflated, flags 0,
    # 24 May 2010 15:44, CRC-32 77c4882f; the data is filler (never read).
    name = b"mainindex.html"
    dos_time = (15 << 11) | (44 << 5)
    dos_date = ((2010 - 1980) << 9) | (5 << 5) | 24
    lh = PRIV["local"] + struct.pack("<HHHHHIIIHH", 20, 0, 8, dos_time, dos_date, 0x77C4882F, 5280, 17030,
                                     len(name), 0) + name
    body = lh + b"\0" * 5280
    cd = PRIV["central"] + struct.pack("<HHHHHHIIIHHHHHII", 0, 20, 0, 8, dos_time, dos_date, 0x77C4882F, 5280,
                                       17030, len(name), 0, 0, 0, 0, 0, 0) + name
    eocd = PRIV["end"] + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(cd), len(body), 0)
    write(os.path.join(outdir, "listing_example.vxo"), body + cd + eocd)

    write(os.path.join(outdir, "stamp"), b"ok\n")


if __name__ == "__main__":
    main()
