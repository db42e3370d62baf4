#!/usr/bin/env python3
"""Runs `tavlin zip-pipeline` over the whole matrix of its roads.

Sources: plain (stored or raw DEFLATE), traditional encryption (entries
that `zip -P` and `7zz -mem=ZipCrypto` wrote), WinZip AES 128/192/256
(entries that `7zz -mem=AESn` wrote) and the cipher types 1-3 (made by
tavlin itself; no other tool knows them), each stored or compressed, and
each given in memory, as a file and as a data source. Destinations: plain,
traditional, WinZip AES 128/192/256 and the cipher types, stored or
compressed. Every result is read back through the command to the original
bytes; traditional and WinZip AES results are also wrapped into a .zip
(local header and central directory; WinZip AES as method 99 with its
0x9901 extra field) and extracted with `unzip -P` (traditional) and
`7zz x -p` (both). After every run, failures included, the temporary
directory given with --temp-dir must be empty. Then the failures: wrong
passwords of every kind, damage, and a compressed file source that cannot
be encrypted with WinZip AES.

    tavlin_zip_pipeline_cli_test.py PATH_TO_TAVLIN

Exit 0 when everything agrees, 1 otherwise (a missing zip, unzip or 7zz
is a failure).
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

TAVLIN = sys.argv[1] if len(sys.argv) > 1 else sys.exit("usage: tavlin_zip_pipeline_cli_test.py PATH_TO_TAVLIN")
PASSWORD = "Pipe line, pass!"
OTHER = "another: p4ss"
ENV = dict(os.environ, TV_SRC_PW=PASSWORD, TV_PW=OTHER, TV_WRONG="not " + PASSWORD)

failures = 0
checks = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL:", message)


def check(condition, message):
    global checks
    checks += 1
    if not condition:
        fail(message)
    return condition


for tool in ("zip", "unzip", "7zz"):
    if shutil.which(tool) is None:
        print("FAIL: %s is missing" % tool)
        sys.exit(1)

work = tempfile.mkdtemp(prefix="tavlin_zip_pipeline_cli_test.")
TEMP = os.path.join(work, "tmp")
os.mkdir(TEMP)


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def raw_inflate(data):
    return zlib.decompressobj(-15).decompress(data)


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


CRC_TABLE = [0] * 256
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    CRC_TABLE[_n] = _c


def traditional_check_byte(password, entry):
    """The last byte of the entry's 12-byte header decrypted with password."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(b):
        keys[0] = CRC_TABLE[(keys[0] ^ b) & 0xFF] ^ (keys[0] >> 8)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = CRC_TABLE[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8)

    for b in password.encode("utf-8"):
        update(b)
    plain = 0
    for c in entry[:12]:
        t = (keys[2] & 0xFFFF) | 2
        plain = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    return plain


def run(what, args, expect_ok=True, expect_text=None):
    """Runs tavlin zip-pipeline; the temporary directory must be empty after it."""
    result = subprocess.run([TAVLIN, "zip-pipeline", "--temp-dir", TEMP] + args, env=ENV,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = result.stderr.decode("utf-8", "replace")
    left = os.listdir(TEMP)
    check(not left, "%s: temporary files left: %s" % (what, left))
    for name in left:
        os.remove(os.path.join(TEMP, name))
    if expect_ok:
        check(result.returncode == 0, "%s: exit %d\n%s" % (what, result.returncode, err[-3000:]))
    else:
        check(result.returncode == 1, "%s: exit %d, failure expected" % (what, result.returncode))
        check(not os.path.exists(args[-1]), "%s: a failed run left its output" % what)
        if expect_text is not None:
            # One wrong password in 65,536 passes the WinZip AES verifier and
            # is caught by the authentication code instead.
            lucky = expect_text == "Invalid password" and "Invalid auth code" in err
            check(expect_text in err or lucky, "%s: %r not in the log:\n%s" % (what, expect_text, err[-3000:]))
    info = {}
    for line in result.stdout.decode().splitlines():
        key, _, value = line.partition(" ")
        info[key] = value
    return result.returncode == 0, info


# ---- Inputs -----------------------------------------------------------------------

rng = random.Random(20)
words = [b"pipeline ", b"entry ", b"salt ", b"verifier\n", b"0123456789 ", b"header ", b"CRC "]
text = b"".join(rng.choice(words) for _ in range(25000))
noise = bytes(rng.getrandbits(8) for _ in range(30000))
inputs = {"text": text + noise, "one": b"Z", "empty": b""}
# Past 6,000,000 bytes a file is compressed into a temporary file, and a
# WinZip AES data source past 4 MiB decrypts into one.
large = b"".join(text[rng.randrange(0, 100000):][:40000] + noise[:rng.randrange(1, 5000)] for _ in range(190))
assert len(large) > 6000000

# A source: its bytes, the options that read it, and whether it is compressed.
# Each entry: (label, entry bytes, read options)


def zip_entry(zpath):
    """The raw data of the only entry, its flags, method, CRC, time and AES extra."""
    z = zipfile.ZipFile(zpath)
    (i,) = z.infolist()
    raw = read(zpath)
    o = i.header_offset
    assert raw[o:o + 4] == b"PK\x03\x04"
    n, m = struct.unpack("<HH", raw[o + 26:o + 30])
    extra = raw[o + 30 + n:o + 30 + n + m]
    start = o + 30 + n + m
    dostime = struct.unpack("<H", raw[o + 10:o + 12])[0]
    aes = None
    p = 0
    while p + 4 <= len(extra):
        tag, size = struct.unpack("<HH", extra[p:p + 4])
        if tag == 0x9901:
            strength, method = extra[p + 8], struct.unpack("<H", extra[p + 9:p + 11])[0]
            aes = (strength, method)
        p += 4 + size
    return raw[start:start + i.compress_size], i.flag_bits, i.compress_type, i.CRC, dostime, aes


def sources_for(name, plain):
    crc = "%08x" % (zlib.crc32(plain) & 0xFFFFFFFF)
    out = [("plain stored", plain, []),
           ("plain deflate", raw_deflate(plain), ["--src-compressed", "--method", "8"])]
    src = write("in_" + name, plain)
    for level in (0, 6):
        for tool in ("zip", "7zz"):
            z = os.path.join(work, "t.zip")
            if os.path.exists(z):
                os.remove(z)
            if tool == "zip":
                subprocess.run(["zip", "-q", "-X", "-%d" % level, "-P", PASSWORD, "-j", z, src], check=True)
            else:
                subprocess.run(["7zz", "a", "-tzip", "-mem=ZipCrypto", "-mx%d" % level, "-p" + PASSWORD, z, src],
                               check=True, stdout=subprocess.DEVNULL)
            raw, flags, method, ecrc, dostime, _ = zip_entry(z)
            opts = ["--src-pwdprot", "--src-crc", "%08x" % ecrc, "--src-password-env", "TV_SRC_PW",
                    "--method", str(method)]
            if method == 8:
                opts.append("--src-compressed")
            if flags & 8:
                opts += ["--data-descriptor", "--src-modtime", "%04x" % dostime]
            out.append(("traditional %s -%d" % (tool, level), raw, opts))
    for bits in (128, 192, 256):
        for level in (0, 5):
            z = os.path.join(work, "a.zip")
            if os.path.exists(z):
                os.remove(z)
            subprocess.run(["7zz", "a", "-tzip", "-mem=AES%d" % bits, "-mx%d" % level, "-p" + PASSWORD, z, src],
                           check=True, stdout=subprocess.DEVNULL)
            raw, flags, method, _, _, aes = zip_entry(z)
            assert method == 99 and aes is not None and aes[0] == bits // 64 - 1, (method, aes)
            opts = ["--src-aes", "4", "--src-key-bits", str(bits), "--src-password-env", "TV_SRC_PW",
                    "--method", str(aes[1])]
            if aes[1] == 8:
                opts.append("--src-compressed")
            out.append(("wzaes%d 7zz -mx%d" % (bits, level), raw, opts))
    # Cipher types: tavlin makes them from the plain file.
    for ctype, bits in ((1, 256), (2, 128), (3, 128)):
        for compressed in (False, True):
            dest = os.path.join(work, "ct")
            args = ["--encrypt", str(ctype), "--key-bits", str(bits), "--password-env", "TV_SRC_PW"]
            if compressed:
                args.append("--dest-compressed")
            ok, _ = run("make cipher type %d %s" % (ctype, name), args + [src, dest])
            if not ok:
                continue
            opts = ["--src-aes", str(ctype), "--src-key-bits", str(bits), "--src-password-env", "TV_SRC_PW"]
            if compressed:
                opts += ["--src-compressed", "--method", "8"]
            out.append(("type%d %s" % (ctype, "deflate" if compressed else "stored"), read(dest), opts))
    return out, crc


DESTS = [("plain", []), ("traditional", ["--pwdprot"])] + \
        [("wzaes%d" % b, ["--encrypt", "4", "--key-bits", str(b)]) for b in (128, 192, 256)] + \
        [("type%d" % t, ["--encrypt", str(t), "--key-bits", str(b)]) for t, b in ((1, 128), (2, 256), (3, 128))]


def read_back_options(dest_name, dest_opts, compressed, crc):
    """The options that read a result written with dest_opts."""
    opts = []
    if dest_name == "traditional":
        opts = ["--src-pwdprot", "--src-crc", crc, "--src-password-env", "TV_PW"]
    elif dest_opts:
        opts = ["--src-aes", dest_opts[1], "--src-key-bits", dest_opts[3], "--src-password-env", "TV_PW"]
    if compressed:
        opts += ["--src-compressed", "--method", "8"]
    return opts


def wrap(raw, plain, method, flags, extra, path):
    crc = zlib.crc32(plain) & 0xFFFFFFFF
    name = b"entry.bin"
    dostime, dosdate = (12 << 11) | (34 << 5) | 28, ((2024 - 1980) << 9) | (5 << 5) | 17
    fixed = struct.pack("<HHHHHIII", 51 if method == 99 else 20, flags, method, dostime, dosdate, crc, len(raw),
                        len(plain))
    local = b"PK\x03\x04" + fixed + struct.pack("<HH", len(name), len(extra)) + name + extra
    central = (b"PK\x01\x02" + struct.pack("<H", 63) + fixed +
               struct.pack("<HHHHHII", len(name), len(extra), 0, 0, 0, 0o100644 << 16, 0) + name + extra)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local) + len(raw), 0)
    with open(path, "wb") as f:
        f.write(local + raw + central + end)


def cross_check(what, raw, plain, dest_name, dest_opts, compressed):
    method = 8 if compressed else 0
    if dest_name == "traditional":
        flags, extra, zip_method, tools = 1, b"", method, ("unzip", "7zz")
    elif dest_name.startswith("wzaes"):
        strength = int(dest_opts[3]) // 64 - 1
        # AE-1: the CRC is kept and checked.
        extra = struct.pack("<HHH", 0x9901, 7, 1) + b"AE" + bytes([strength]) + struct.pack("<H", method)
        flags, zip_method, tools = 1, 99, ("7zz",)
    else:
        return
    z = os.path.join(work, "ours.zip")
    wrap(raw, plain, zip_method, flags, extra, z)
    for tool in tools:
        x = os.path.join(work, "x")
        shutil.rmtree(x, ignore_errors=True)
        if tool == "unzip":
            cmd = ["unzip", "-q", "-P", OTHER, "-d", x, z]
        else:
            cmd = ["7zz", "x", "-y", "-p" + OTHER, "-o" + x, z]
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        got = os.path.join(x, "entry.bin")
        check(r.returncode == 0 and os.path.exists(got) and read(got) == plain,
              "%s: %s could not extract it: %s" % (what, tool, r.stdout.decode(errors="replace")[-500:]))


# ---- The matrix -------------------------------------------------------------------

for name, plain in inputs.items():
    sources, plain_crc = sources_for(name, plain)
    kinds = ("memory", "file", "stream") if name == "text" else ("memory",)
    for label, entry, src_opts in sources:
        entry_path = write("entry", entry)
        for kind in kinds:
            for dest_name, dest_opts in DESTS:
                for compressed in (False, True):
                    what = "%s: %s (%s) -> %s %s" % (name, label, kind, dest_name,
                                                     "compressed" if compressed else "stored")
                    result = os.path.join(work, "result")
                    args = ["--source", kind] + src_opts + dest_opts
                    if dest_opts:
                        args += ["--password-env", "TV_PW"]
                    if compressed:
                        args.append("--dest-compressed")
                    # c_to_c from a file cannot go to WinZip AES directly.
                    refused = (kind == "file" and compressed and dest_name.startswith("wzaes") and
                               "--src-compressed" in src_opts and not (
                                   "--src-pwdprot" in src_opts or "--src-aes" in src_opts))
                    if refused:
                        run(what, args + [entry_path, result], expect_ok=False,
                            expect_text="Internal Error: source should not be a file (24)")
                        continue
                    ok, info = run(what, args + [entry_path, result])
                    if not ok:
                        continue
                    raw = read(result)
                    if dest_name == "traditional":
                        check(info.get("crc") == plain_crc, "%s: crc %s, not %s" % (what, info.get("crc"), plain_crc))
                    if dest_name == "plain":
                        check((raw_inflate(raw) if compressed else raw) == plain, "%s: wrong bytes" % what)
                    else:
                        check(len(plain) < 16 or plain[:64] not in raw, "%s: plaintext visible" % what)
                    back = os.path.join(work, "back")
                    ok, _ = run(what + ": read back",
                                read_back_options(dest_name, dest_opts, compressed, plain_crc) + [result, back])
                    if ok:
                        check(read(back) == plain, "%s: read back to other bytes" % what)
                    if kind == "memory":
                        cross_check(what, raw, plain, dest_name, dest_opts, compressed)

# ---- Large sources: temporary files on the way --------------------------------------

big = write("big", large)
for dest_name, dest_opts in (DESTS[1], DESTS[4], DESTS[5]):
    for kind in ("file", "stream"):
        what = "large %s -> %s" % (kind, dest_name)
        result = os.path.join(work, "result")
        ok, _ = run(what, ["--source", kind, "--dest-compressed", "--password-env", "TV_PW"] + dest_opts +
                    [big, result])
        if not ok:
            continue
        back = os.path.join(work, "back")
        crc = "%08x" % (zlib.crc32(large) & 0xFFFFFFFF)
        # Read back as a data source: WinZip AES past 4 MiB decrypts into a
        # temporary file.
        ok, _ = run(what + ": read back", ["--source", "stream"] +
                    read_back_options(dest_name, dest_opts, True, crc) + [result, back])
        if ok:
            check(read(back) == large, "%s: read back to other bytes" % what)

# ---- Failures ---------------------------------------------------------------------------

sources, plain_crc = sources_for("text", inputs["text"])
by_label = {label: (entry, opts) for label, entry, opts in sources}
wrong = [("traditional zip -6", ["Password incorrect for password-protected Zip",
                                 "Password decode failed (Zip 2.0 legacy encryption)."]),
         ("traditional 7zz -0", ["Password incorrect for password-protected Zip"]),
         ("wzaes256 7zz -mx5", ["Invalid password", "AES decryption failed."]),
         ("wzaes128 7zz -mx0", ["Invalid password", "AES decryption failed."]),
         ("type1 deflate", ["AES decryption failed."]),
         ("type2 stored", ["Failed to AES decrypt", "AES decryption failed."])]
for label, messages in wrong:
    entry, opts = by_label[label]
    entry_path = write("entry", entry)
    if label.startswith("traditional"):
        # One wrong password in 256 passes the header's check byte: take
        # one that this entry's header refuses.
        check_at = opts.index("--src-modtime") + 1 if "--src-modtime" in opts else None
        check_byte = (int(opts[check_at], 16) >> 8 if check_at else int(opts[opts.index("--src-crc") + 1], 16) >> 24)
        check(traditional_check_byte(PASSWORD, entry) == check_byte & 0xFF,
              "%s: the test's own header check disagrees with the entry" % label)
        ENV["TV_WRONG"] = next(w for w in ("not %s %d" % (PASSWORD, i) for i in range(1000))
                               if traditional_check_byte(w, entry) != check_byte & 0xFF)
    opts = [o if o != "TV_SRC_PW" else "TV_WRONG" for o in opts]
    for kind in ("memory", "file", "stream"):
        for message in messages:
            run("wrong password %s (%s)" % (label, kind), ["--source", kind] + opts +
                [entry_path, os.path.join(work, "result")], expect_ok=False, expect_text=message)
# A WinZip AES entry with a changed byte fails its authentication code.
entry, opts = by_label["wzaes192 7zz -mx5"]
damaged = bytearray(entry)
damaged[len(damaged) // 2] ^= 1
entry_path = write("entry", bytes(damaged))
for kind in ("memory", "file", "stream"):
    run("damaged wzaes (%s)" % kind, ["--source", kind] + opts + [entry_path, os.path.join(work, "result")],
        expect_ok=False, expect_text="Invalid auth code")
# Traditional entries cut inside their header.
entry, opts = by_label["traditional 7zz -0"]
for kind in ("memory", "stream"):
    entry_path = write("entry", entry[:11])
    run("cut header (%s)" % kind, ["--source", kind] + opts + [entry_path, os.path.join(work, "result")],
        expect_ok=False, expect_text="less than 12 bytes" if kind == "memory" else
        "Failed to get encryption header for pwd-protect")

shutil.rmtree(work, ignore_errors=True)
print("%d checks, %d failures" % (checks, failures))
sys.exit(1 if failures else 0)
