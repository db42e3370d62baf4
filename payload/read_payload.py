#!/usr/bin/env python3
"""An independent reader of the payload container, written from its format
alone, so that the tests can check what the packer writes without using the
project's own reader or decoder.

    read_payload.py SFX OUTDIR     extract into OUTDIR, print one line per entry
    read_payload.py SFX            list only

Exit 0 when the whole container reads and every chunk decodes, 1 otherwise.
"""
import os
import struct
import sys
import zlib

MARKER = bytes([0x07, 0xD2, 0x6C, 0xBF, 0x21, 0x59, 0xAB, 0xAA])
ENTRY_MARKER = 0x6D27E59B
MAX_CHUNK = 2048575


class Bad(Exception):
    pass


def take(data, pos, n, what):
    if pos + n > len(data):
        raise Bad("truncated %s at offset %d" % (what, pos))
    return data[pos:pos + n], pos + n


def read(path, outdir):
    with open(path, "rb") as f:
        data = f.read()
    pos = data.find(MARKER)
    if pos < 0:
        raise Bad("no payload marker")
    pos += len(MARKER)
    header, pos = take(data, pos, 6, "header")
    if header[4] != 0:
        raise Bad("encrypted payloads are not read here")
    args = {}
    for _ in range(200):
        raw, pos = take(data, pos, 2, "argument name length")
        (n,) = struct.unpack("<H", raw)
        if n == 0:
            break
        name, pos = take(data, pos, n, "argument name")
        raw, pos = take(data, pos, 2, "argument value length")
        (v,) = struct.unpack("<H", raw)
        value, pos = take(data, pos, v, "argument value")
        args[name.decode("utf-8")] = value.decode("utf-8")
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
        name = name.decode("utf-8")
        raw, pos = take(data, pos, 12, "time and attributes")
        filetime, attributes = struct.unpack("<QI", raw)
        if kind == 1:
            entries.append(("D", 0, name))
            if outdir:
                os.makedirs(os.path.join(outdir, *name.split("\\")), exist_ok=True)
            continue
        if kind != 2:
            entries.append(("?", 0, name))
            continue
        content = bytearray()
        while True:
            raw, pos = take(data, pos, 4, "chunk size")
            (word,) = struct.unpack("<I", raw)
            if word == 0:
                break
            length = word & 0x7FFFFFFF
            if length > MAX_CHUNK:
                raise Bad("chunk of %d bytes in %s" % (length, name))
            chunk, pos = take(data, pos, length, "chunk data")
            if word & 0x80000000:
                content += chunk
            else:
                d = zlib.decompressobj(-15)
                piece = d.decompress(chunk) + d.flush()
                if not d.eof or d.unused_data:
                    raise Bad("chunk of %s does not decode" % name)
                content += piece
        entries.append(("F", len(content), name))
        if outdir:
            target = os.path.join(outdir, *name.split("\\"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(content)
    return args, entries


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        args, entries = read(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None)
    except Bad as e:
        print("read_payload: %s" % e, file=sys.stderr)
        return 1
    for name in sorted(args):
        print("arg %s %d" % (name, len(args[name])))
    for kind, size, name in entries:
        print("%s %d %s" % (kind, size, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
