#!/usr/bin/env python3
"""Rewrites an SFX with an unencrypted payload into one whose payload is
encrypted, from the container format alone (no use of the project's own
writer or cipher), so that the tests can give the stub encrypted payloads
made independently of sfxpack.

    encrypt_payload.py IN OUT --password-file F [--key-bits 128|192|256] [--keep-config]

The password is the first line of F without its line end. The header is
marked encrypted with the key length's code, the verification block goes
after the argument table, and every entry name and chunk is encrypted on its
own (AES-CBC from a zero IV, padded with 1 to 16 bytes) through the
`openssl enc` command; the name of a checksum record (type 3) too. The
configuration document (the "xmlConfig" argument) gets
<Encryption>1</Encryption>, unless --keep-config leaves it as it was. A
"payloadLength" argument is given the encrypted payload's length, in as
many digits as it had. Whatever follows the payload in IN is kept.
"""
import argparse
import concurrent.futures
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from read_payload import (ENTRY_MARKER, LENGTH_ARG, MARKER, MAX_CHUNK, VERIFY_TEXT, Bad,  # noqa: E402
                          cbc_encrypt, derive_key, parse, read_password_file)

KEY_CODES = {128: 0, 192: 1, 256: 2}


def with_encryption_flag(config):
    if re.search(rb"<Encryption>[^<]*</Encryption>", config):
        return re.sub(rb"<Encryption>[^<]*</Encryption>", b"<Encryption>1</Encryption>", config, count=1)
    if b"</SfxConfig>" not in config:
        raise Bad("the configuration has no </SfxConfig> to add Encryption before")
    return config.replace(b"</SfxConfig>", b"<Encryption>1</Encryption></SfxConfig>", 1)


def encrypt(data, password, key_bits, keep_config):
    start, header, args, verify, entries, end = parse(data, records=False)
    if header[4] != 0:
        raise Bad("the payload is already encrypted")
    key = derive_key(password, key_bits)

    # Every item on its own: one openssl process each, a few at a time.
    items = [VERIFY_TEXT] + [e["name"] for e in entries]
    for e in entries:
        items += [c for _, c in e["chunks"] if len(c) > 0]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        sealed = list(pool.map(lambda p: cbc_encrypt(key, p), items))

    out = bytearray(data[:start])
    out += MARKER + header[:4] + bytes([1, KEY_CODES[key_bits]])
    length_at = None
    for name, value in args:
        if name == b"xmlConfig" and not keep_config:
            value = with_encryption_flag(value)
        if len(value) > 65535:
            raise Bad("the configuration became too long")
        out += struct.pack("<H", len(name)) + name + struct.pack("<H", len(value))
        if name == LENGTH_ARG:
            length_at = (len(out), len(value))
        out += value
    if len(args) < 200:
        out += struct.pack("<H", 0)
    out += bytes([len(sealed[0])]) + sealed[0]
    at = 1 + len(entries)
    for i, e in enumerate(entries):
        name = sealed[1 + i]
        out += struct.pack("<IBH", ENTRY_MARKER, e["kind"], len(name)) + name
        out += struct.pack("<QI", e["time"], e["attributes"])
        if e["kind"] != 2:
            continue
        for stored, chunk in e["chunks"]:
            if len(chunk) > 0:
                chunk = sealed[at]
                at += 1
            if len(chunk) > MAX_CHUNK:
                raise Bad("a chunk's ciphertext of %d bytes exceeds the limit; pack with smaller chunks" % len(chunk))
            out += struct.pack("<I", (0x80000000 if stored else 0) | len(chunk)) + chunk
        out += struct.pack("<I", 0)
    out += struct.pack("<IB", ENTRY_MARKER, 0)
    if length_at is not None:
        at, width = length_at
        digits = b"%0*d" % (width, len(out) - start)
        if len(digits) != width:
            raise Bad("the encrypted payload's length does not fit the payloadLength argument")
        out[at:at + width] = digits
    out += data[end:]
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--password-file", required=True)
    ap.add_argument("--key-bits", type=int, choices=sorted(KEY_CODES), default=256)
    ap.add_argument("--keep-config", action="store_true",
                    help="leave the configuration's Encryption key as it is")
    o = ap.parse_args()
    password = read_password_file(o.password_file)
    if not password:
        print("encrypt_payload: the password is empty", file=sys.stderr)
        return 1
    try:
        with open(o.input, "rb") as f:
            data = f.read()
        result = encrypt(data, password, o.key_bits, o.keep_config)
        with open(o.output, "wb") as f:
            f.write(result)
        os.chmod(o.output, os.stat(o.input).st_mode & 0o777)
    except (Bad, OSError) as e:
        print("encrypt_payload: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
