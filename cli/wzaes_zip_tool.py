#!/usr/bin/env python3
"""Moves WinZip AES entry data in and out of .zip files for the CLI tests.

  extract ZIP NAME OUT
      Writes the raw data of entry NAME (salt, verifier, ciphertext, code)
      to OUT and prints "strength=S vendor=V method=M crc=C" from its
      0x9901 extra field and headers.
  wrap RAW ZIP NAME STRENGTH VENDOR METHOD CRC SIZE
      Writes a one-entry .zip whose data is RAW: method 99 with a 0x9901
      extra field (vendor version VENDOR, "AE", key strength STRENGTH, real
      method METHOD), CRC (hex; stored as 0 for vendor version 2 as the
      format asks) and uncompressed SIZE.
"""
import struct
import sys
import zipfile

AES_EXTRA = 0x9901
DOS_TIME = 0x6000   # 12:00:00
DOS_DATE = 0x5A21   # 2025-01-01


def aes_extra(extra):
    pos = 0
    while pos + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, pos)
        if tag == AES_EXTRA and size >= 7:
            vendor, ident, strength, method = struct.unpack_from("<H2sBH", extra, pos + 4)
            if ident != b"AE":
                sys.exit("0x9901 extra field without the AE vendor id")
            return vendor, strength, method
        pos += 4 + size
    sys.exit("entry has no WinZip AES extra field")


def extract(zip_path, name, out_path):
    with zipfile.ZipFile(zip_path) as z:
        info = z.getinfo(name)
        if info.compress_type != 99:
            sys.exit("entry is not WinZip AES encrypted (method %d)" % info.compress_type)
        vendor, strength, method = aes_extra(info.extra)
        with open(zip_path, "rb") as f:
            f.seek(info.header_offset)
            local = f.read(30)
            if local[:4] != b"PK\x03\x04":
                sys.exit("no local header at the entry's offset")
            name_len, extra_len = struct.unpack_from("<HH", local, 26)
            f.seek(info.header_offset + 30 + name_len + extra_len)
            data = f.read(info.compress_size)
            if len(data) != info.compress_size:
                sys.exit("entry data is cut short")
    with open(out_path, "wb") as f:
        f.write(data)
    print("strength=%d vendor=%d method=%d crc=%08x" % (strength, vendor, method, info.CRC))


def wrap(raw_path, zip_path, name, strength, vendor, method, crc, size):
    with open(raw_path, "rb") as f:
        data = f.read()
    name_b = name.encode("utf-8")
    extra = struct.pack("<HHH2sBH", AES_EXTRA, 7, vendor, b"AE", strength, method)
    stored_crc = 0 if vendor == 2 else crc
    common = struct.pack("<HHHHHIII", 51, 1, 99, DOS_TIME, DOS_DATE, stored_crc, len(data), size)
    local = b"PK\x03\x04" + common + struct.pack("<HH", len(name_b), len(extra)) + name_b + extra
    central = (b"PK\x01\x02" + struct.pack("<H", 51) + common +
               struct.pack("<HHHHHII", len(name_b), len(extra), 0, 0, 0, 0, 0) + name_b + extra)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    with open(zip_path, "wb") as f:
        f.write(local + data + central + end)


def main(argv):
    if len(argv) == 5 and argv[1] == "extract":
        extract(argv[2], argv[3], argv[4])
    elif len(argv) == 10 and argv[1] == "wrap":
        wrap(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]), int(argv[7]), int(argv[8], 16),
             int(argv[9]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
