#!/usr/bin/env python3
"""Builds the DEFLATE benchmark corpus from files every Debian system has.

    make_corpus.py OUTPUT_DIR [MEGABYTES]

About MEGABYTES (default 100) MiB of text (/usr/share/doc, /usr/share/man
pages unpacked, /usr/share/common-licenses), executables (/usr/bin), shared
libraries (/usr/lib) and already-compressed files (*.gz as they are), taken
in a fixed order so that every run on the same system gets the same bytes.
Writes:
    chunks.bin     the data cut into 1 MiB pieces, each compressed on its
                   own as raw DEFLATE (zlib level 6): per piece a
                   little-endian u32 original size, u32 compressed size,
                   then the compressed bytes
    whole.deflate  all the data as one raw DEFLATE stream (level 6)
    whole.size     its original size in bytes (decimal)
"""
import gzip
import os
import struct
import sys
import zlib

PIECE = 1 << 20


def files_under(root, want):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if want(path):
                out.append(path)
    return out


def gather(paths, budget, transform=None):
    data = bytearray()
    for path in paths:
        if len(data) >= budget:
            break
        try:
            with open(path, "rb") as f:
                b = f.read(budget - len(data))
            if transform is not None:
                b = transform(b)
        except (OSError, EOFError, zlib.error):
            continue
        data += b[: budget - len(data)]
    return bytes(data)


def gunzip(b):
    return gzip.decompress(b)


def main():
    out_dir = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    total <<= 20
    os.makedirs(out_dir, exist_ok=True)

    def not_gz(p):
        return not p.endswith((".gz", ".xz", ".bz2", ".zst"))

    parts = [
        # text: documentation, licences, manual pages unpacked
        gather(files_under("/usr/share/doc", not_gz) + files_under("/usr/share/common-licenses", not_gz),
               total * 20 // 100),
        gather(files_under("/usr/share/man", lambda p: p.endswith(".gz")), total * 15 // 100, gunzip),
        # executables and shared libraries
        gather(files_under("/usr/bin", lambda p: True), total * 25 // 100),
        gather(files_under("/usr/lib", lambda p: ".so" in os.path.basename(p)), total * 25 // 100),
        # already compressed
        gather(files_under("/usr/share/doc", lambda p: p.endswith(".gz")) +
               files_under("/usr/share/man", lambda p: p.endswith(".gz")), total * 15 // 100),
    ]
    data = b"".join(parts)

    with open(os.path.join(out_dir, "chunks.bin"), "wb") as f:
        for at in range(0, len(data), PIECE):
            piece = data[at : at + PIECE]
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = c.compress(piece) + c.flush()
            f.write(struct.pack("<II", len(piece), len(packed)))
            f.write(packed)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    with open(os.path.join(out_dir, "whole.deflate"), "wb") as f:
        for at in range(0, len(data), 16 * PIECE):
            f.write(c.compress(data[at : at + 16 * PIECE]))
        f.write(c.flush())
    with open(os.path.join(out_dir, "whole.size"), "w") as f:
        f.write("%d\n" % len(data))
    print("corpus: %.1f MiB of data in %s (%s)" %
          (len(data) / 1048576.0, out_dir, ", ".join("%.1f" % (len(p) / 1048576.0) for p in parts)))


if __name__ == "__main__":
    main()
