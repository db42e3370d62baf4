#!/usr/bin/env python3
"""Unpacks the benchmark corpus (one raw DEFLATE stream) into a tree of files
of varied sizes, always the same for the same corpus: the tree the packing
and extraction benchmarks work on.

    make_tree.py WHOLE_DEFLATE OUTDIR     prints "N files, M MB"
"""
import os
import random
import sys
import zlib


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    data = zlib.decompress(open(sys.argv[1], "rb").read(), -15)
    rng = random.Random(1)
    pos, n = 0, 0
    while pos < len(data):
        size = min(len(data) - pos, int(1024 * 2 ** rng.uniform(0, 12)))
        d = os.path.join(sys.argv[2], "d%02d" % (n % 17), "s%d" % (n % 5))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%05d.bin" % n), "wb") as f:
            f.write(data[pos:pos + size])
        pos += size
        n += 1
    print("%d files, %.1f MB" % (n, len(data) / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
