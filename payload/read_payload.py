#!/usr/bin/env python3
"""An independent reader of the payload container, written from its format
alone, so that the tests can check what the packer writes without using the
project's own reader, decoder or cipher.

    read_payload.py [--no-records] [--password-file F] SFX OUTDIR   extract into OUTDIR, print one line per entry
    read_payload.py [--no-records] [--password-file F] SFX          list only

An encrypted payload needs --password-file (the password is the file's first
line, without its line end). Decryption goes through the `openssl enc`
command: Python's standard library has no AES.

The checksum record behind a file (an entry of type 3 whose name is
"v1;crc32=HHHHHHHH;size=D") is checked against the file's bytes with zlib's
CRC-32, and the "payloadLength" argument (decimal digits: the bytes from the
marker's first to the end-of-archive entry's last) against the file: a
file that holds fewer is incomplete, and the payload must end exactly
there. The line "checksums N of M files" tells how many files had a record
that matched. A file whose record differs is not written. --no-records
reads as a reader that knows neither: entries of type 3 are listed as
"? 0 NAME" and ignored, the argument is an argument like any other.

Exit 0 when the whole container reads, every chunk decrypts and decodes and
every record and the length hold, 1 otherwise.
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import zlib

MARKER = bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA])
ENTRY_MARKER = 0x6D27E59B
MAX_CHUNK = 2048575
VERIFY_TEXT = b"abcd"
RECORD_TYPE = 3
RECORD = re.compile(rb"v1;crc32=([0-9A-F]{8});size=(0|[1-9][0-9]{0,19})\Z")
LENGTH_ARG = b"payloadLength"


class Bad(Exception):
    pass


def take(data, pos, n, what):
    if pos + n > len(data):
        raise Bad("truncated %s at offset %d" % (what, pos))
    return data[pos:pos + n], pos + n


# ---- The cipher: AES-CBC, every item on its own from a zero IV ------------

def key_bits_of_code(code):
    """Header byte 5: 0 is 128 bits, 1 is 192, anything else 256."""
    return 128 if code == 0 else 192 if code == 1 else 256


def derive_key(password, key_bits):
    """MD5(password), then MD5(password "2"): its first 8 bytes for 192-bit
    keys, all 16 for 256-bit keys."""
    k1 = hashlib.md5(password).digest()
    k2 = hashlib.md5(password + b"2").digest()
    return k1 if key_bits == 128 else k1 + k2[:8] if key_bits == 192 else k1 + k2


def read_password_file(path):
    with open(path, "rb") as f:
        text = f.read()
    for end in (b"\r", b"\n"):
        text = text.split(end, 1)[0]
    return text


def openssl(args, data):
    try:
        r = subprocess.run(["openssl", "enc"] + args, input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    except OSError as e:
        raise Bad("cannot run openssl: %s" % e)
    if r.returncode != 0:
        raise Bad("openssl enc %s failed: %s" % (" ".join(args[:2]), r.stderr.decode(errors="replace").strip()))
    return r.stdout


def cbc_decrypt_items(key, items):
    """Decrypts each item (bytes, whole blocks) on its own from a zero IV and
    removes its padding; returns the plaintexts, or None for an item whose
    padding is wrong. All items go through one openssl process: decrypted as
    one CBC stream, the first block of each item but the first has been
    XORed with the last ciphertext block before it, which is undone here."""
    for it in items:
        if len(it) == 0 or len(it) % 16 != 0:
            raise Bad("encrypted item of %d bytes is not whole blocks" % len(it))
    if not items:
        return []
    joined = b"".join(items)
    plain = openssl(["-d", "-aes-%d-cbc" % (len(key) * 8), "-K", key.hex(), "-iv", "00" * 16, "-nopad"], joined)
    if len(plain) != len(joined):
        raise Bad("openssl returned %d bytes for %d" % (len(plain), len(joined)))
    out = []
    pos = 0
    for it in items:
        p = bytearray(plain[pos:pos + len(it)])
        if pos > 0:
            for i in range(16):
                p[i] ^= joined[pos - 16 + i]
        pos += len(it)
        n = p[-1]  # whole PKCS#7 padding: n bytes equal to n, 1 <= n <= 16
        out.append(bytes(p[:-n]) if 1 <= n <= 16 and p[-n:] == bytes([n]) * n else None)
    return out


def cbc_encrypt(key, plain):
    """One item, zero IV, padded with 1 to 16 bytes."""
    return openssl(["-e", "-aes-%d-cbc" % (len(key) * 8), "-K", key.hex(), "-iv", "00" * 16], plain)


# ---- The container ------------------------------------------------------------

def parse_record(text):
    """(crc, size) of a version-1 checksum record, or None."""
    m = RECORD.match(text) if text is not None and len(text) <= 64 else None
    if m is None or int(m.group(2)) >= 1 << 64:
        return None
    return int(m.group(1), 16), int(m.group(2))


def recorded_length(args):
    """The payloadLength argument's value, None when there is none."""
    values = [v for n, v in args if n == LENGTH_ARG]
    if not values:
        return None
    if not re.fullmatch(rb"[0-9]{1,20}", values[-1]) or int(values[-1]) >= 1 << 64:
        raise Bad("the payloadLength argument is not a number: %r" % values[-1])
    return int(values[-1])


def parse(data, records=True):
    """The container's layout without decrypting anything: (stub length,
    header, args as (name, value) byte pairs in order, the verification
    block's ciphertext or None, entries, the end of the payload). Entries
    are dicts with kind, name (raw bytes), time, attributes and, for files,
    chunks as (stored, bytes). With records, a file shorter than the
    payload's recorded length is refused before its entries are read."""
    pos = data.find(MARKER)
    if pos < 0:
        raise Bad("no payload marker")
    start = pos
    pos += len(MARKER)
    header, pos = take(data, pos, 6, "header")
    args = []
    for _ in range(200):
        raw, pos = take(data, pos, 2, "argument name length")
        (n,) = struct.unpack("<H", raw)
        if n == 0:
            break
        name, pos = take(data, pos, n, "argument name")
        raw, pos = take(data, pos, 2, "argument value length")
        (v,) = struct.unpack("<H", raw)
        value, pos = take(data, pos, v, "argument value")
        args.append((name, value))
    recorded = recorded_length(args) if records else None
    if recorded is not None and len(data) - start < recorded:
        raise Bad("the archive is incomplete: it should hold %d bytes after the stub but holds %d"
                  % (recorded, len(data) - start))
    verify = None
    if header[4] != 0:
        raw, pos = take(data, pos, 1, "verification block length")
        verify, pos = take(data, pos, raw[0], "verification block")
    entries = []
    while True:
        raw, pos = take(data, pos, 4, "entry marker")
        if struct.unpack("<I", raw)[0] != ENTRY_MARKER:
            raise Bad("bad entry marker at offset %d" % (pos - 4))
        raw, pos = take(data, pos, 1, "entry type")
        kind = raw[0]
        if kind == 0:
            break
        raw, pos = take(data, pos, 2, "name length")
        (n,) = struct.unpack("<H", raw)
        if n == 0:
            raise Bad("empty name")
        name, pos = take(data, pos, n, "name")
        raw, pos = take(data, pos, 12, "time and attributes")
        filetime, attributes = struct.unpack("<QI", raw)
        entry = {"kind": kind, "name": name, "time": filetime, "attributes": attributes, "chunks": []}
        entries.append(entry)
        if kind != 2:
            continue
        while True:
            raw, pos = take(data, pos, 4, "chunk size")
            (word,) = struct.unpack("<I", raw)
            if word == 0:
                break
            length = word & 0x7FFFFFFF
            if length > MAX_CHUNK:
                raise Bad("chunk of %d bytes" % length)
            chunk, pos = take(data, pos, length, "chunk data")
            entry["chunks"].append((bool(word & 0x80000000), chunk))
    if recorded is not None and pos - start != recorded:
        raise Bad("the payload is %d bytes long, not the %d it records" % (pos - start, recorded))
    return start, header, args, verify, entries, pos


def decrypt_all(header, verify, entries, password):
    """Checks the password against the verification block and replaces every
    name and chunk by its plaintext."""
    if password is None:
        raise Bad("the payload is encrypted: give --password-file")
    key = derive_key(password, key_bits_of_code(header[5]))
    items = [verify] + [e["name"] for e in entries]
    for e in entries:
        items += [c for _, c in e["chunks"] if len(c) > 0]
    plain = cbc_decrypt_items(key, items)
    if plain[0] != VERIFY_TEXT:
        raise Bad("wrong password (the verification block decrypts to %s)"
                  % ("a refused padding" if plain[0] is None else repr(plain[0])))
    at = 1
    for e in entries:
        if plain[at] is None:
            raise Bad("a name does not decrypt")
        e["name"] = plain[at]
        at += 1
    for e in entries:
        chunks = []
        for stored, c in e["chunks"]:
            if len(c) > 0:
                if plain[at] is None:
                    raise Bad("a chunk of %s does not decrypt" % e["name"].decode("utf-8", "replace"))
                c = plain[at]
                at += 1
            chunks.append((stored, c))
        e["chunks"] = chunks


def read(path, outdir, password=None, records=True):
    with open(path, "rb") as f:
        data = f.read()
    _, header, raw_args, verify, entries, _ = parse(data, records)
    if header[4] != 0:
        decrypt_all(header, verify, entries, password)
    args = {name.decode("utf-8"): value.decode("utf-8") for name, value in raw_args}
    listing = []
    files = checked = 0
    mismatched = []
    for i, e in enumerate(entries):
        kind = e["kind"]
        if records and kind == RECORD_TYPE:
            continue  # checked with the file before it, or ignored
        name = e["name"].decode("utf-8")
        if kind == 1:
            listing.append(("D", 0, name))
            if outdir:
                os.makedirs(os.path.join(outdir, *name.split("\\")), exist_ok=True)
            continue
        if kind != 2:
            listing.append(("?", 0, name))
            continue
        content = bytearray()
        for stored, chunk in e["chunks"]:
            if stored:
                content += chunk
            else:
                d = zlib.decompressobj(-15)
                piece = d.decompress(chunk) + d.flush()
                if not d.eof or d.unused_data:
                    raise Bad("chunk of %s does not decode" % name)
                content += piece
        listing.append(("F", len(content), name))
        files += 1
        after = entries[i + 1] if i + 1 < len(entries) else None
        record = parse_record(after["name"]) if records and after and after["kind"] == RECORD_TYPE else None
        if record is not None:
            if record != (zlib.crc32(content), len(content)):
                mismatched.append(name)
                continue
            checked += 1
        if outdir:
            target = os.path.join(outdir, *name.split("\\"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(content)
    if mismatched:
        raise Bad("CRC mismatch in %s" % ", ".join(mismatched))
    return header, args, listing, (checked, files) if records else None


def main():
    argv = sys.argv[1:]
    password = None
    records = True
    if argv and argv[0] == "--no-records":
        records = False
        argv = argv[1:]
    if len(argv) >= 2 and argv[0] == "--password-file":
        password = read_password_file(argv[1])
        argv = argv[2:]
    if len(argv) not in (1, 2):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        header, args, listing, checks = read(argv[0], argv[1] if len(argv) == 2 else None, password, records)
    except (Bad, OSError, UnicodeDecodeError) as e:
        print("read_payload: %s" % e, file=sys.stderr)
        return 1
    if header[4] != 0:
        print("encrypted %d" % key_bits_of_code(header[5]))
    for name in sorted(args):
        print("arg %s %d" % (name, len(args[name])))
    if checks is not None:
        print("checksums %d of %d files" % checks)
    for kind, size, name in listing:
        print("%s %d %s" % (kind, size, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
