/*
 * Maps each subcommand name to its usage arguments, its one-line summary and the function that
 * runs it. commandTable hands out the whole array for the usage text, and findCommand looks one
 * entry up by name. Both walk the array until they reach the entry with a null name.
 */
#include <cstring>

#include "cli/cli_commands.h"

namespace cli {

namespace {

// The order here is the order of the usage text. The final all-null entry is the sentinel that
// both loops stop on, so a new command goes before it, and its run function must be declared in
// cli_commands.h. An empty arguments string marks a command that takes no arguments, such as
// base64-encode.
const Command kCommands[] = {
    {"crc32", "[FILE]", "CRC-32 (as in ZIP and gzip), 8 hex digits", runCrc32},
    {"md5", "[FILE]", "MD5 digest, 32 hex digits", runMd5},
    {"sha1", "[FILE]", "SHA-1 digest, 40 hex digits", runSha1},
    {"hmac-sha1", "KEYHEX [FILE]", "HMAC-SHA1 with the key given in hex, 40 hex digits",
     runHmacSha1},
    {"pbkdf2-sha1", "PASSWORD SALTHEX ITERATIONS LENGTH",
     "PBKDF2 with HMAC-SHA1: LENGTH derived bytes in hex", runPbkdf2Sha1},
    {"aes-encrypt", "MODE KEYHEX IVHEX",
     "standard input AES-encrypted; MODE cbc (padded, IVHEX the iv) or ctr (IVHEX the counter "
     "block)",
     runAesEncrypt},
    {"aes-decrypt", "MODE KEYHEX IVHEX", "standard input AES-decrypted; MODE and IVHEX as for aes-encrypt",
     runAesDecrypt},
    {"twofish-encrypt", "KEYHEX | --password-env VAR BITS",
     "standard input Twofish-encrypted (CBC from the fixed iv, padded); the key raw or from the "
     "password in VAR",
     runTwofishEncrypt},
    {"twofish-decrypt", "KEYHEX | --password-env VAR BITS", "standard input Twofish-decrypted",
     runTwofishDecrypt},
    {"blowfish-encrypt", "KEYHEX | --password-env VAR BITS",
     "standard input Blowfish-encrypted (ECB, little-endian halves, padded to 16); the key raw or "
     "from the password in VAR",
     runBlowfishEncrypt},
    {"blowfish-decrypt", "KEYHEX | --password-env VAR BITS", "standard input Blowfish-decrypted",
     runBlowfishDecrypt},
    {"encrypt-by-type", "TYPE BITS VAR [--bytes | IN OUT]",
     "encryption by cipher type (1 AES, 2 Twofish, 3 Blowfish) with the password in VAR: standard "
     "input as one buffer, as a byte range (--bytes, padded twice) or file IN to file OUT",
     runEncryptByType},
    {"decrypt-by-type", "TYPE BITS VAR [--bytes | IN OUT]", "decryption by cipher type, as encrypt-by-type",
     runDecryptByType},
    {"xml", "[FILE]", "XML document (UTF-8 on standard input) rewritten in the library's layout",
     runXml},
    {"convert", "FROM TO", "standard input converted between code pages (numbers or names)", runConvert},
    {"base64-encode", "", "standard input as base64, without line breaks", runBase64Encode},
    {"base64-decode", "", "base64 on standard input decoded", runBase64Decode},
    {"qp-encode", "", "standard input as quoted-printable", runQpEncode},
    {"inflate", "[--memory]",
     "raw DEFLATE on standard input decoded (--memory: the whole input at once)", runInflate},
    {"deflate", "[LEVEL]", "standard input as raw DEFLATE, LEVEL 0 (stored) to 9 (best), default 6", runDeflate},
    {"zip-encrypt", "[--deflate LEVEL] (--password-env VAR | --password-file F) [FILE]",
     "a raw ZIP entry with traditional encryption: the 12-byte header, then the input encrypted, "
     "stored or as raw DEFLATE",
     runZipEncrypt},
    {"zip-decrypt", "[--time DOSTIMEHEX] (--password-env VAR | --password-file F) CRCHEX",
     "a traditionally encrypted raw ZIP entry on standard input checked (against the CRC-32, or with "
     "--time the modification time) and decrypted",
     runZipDecrypt},
    {"zip-pipeline",
     "[--source memory|file|stream] [--src-compressed] [--dest-compressed] [--method N] "
     "[--src-aes 4|1|2|3 --src-key-bits BITS | --src-pwdprot --src-crc HEX [--src-modtime HEX --data-descriptor]] "
     "[--src-password-env VAR | --src-password-file F] [--encrypt 4|1|2|3 --key-bits BITS | --pwdprot [--crc HEX]] "
     "[--password-env VAR | --password-file F] [--level N] [--temp-dir DIR] [--verbose] SOURCE OUTPUT",
     "one ZIP entry pipeline transfer from SOURCE to OUTPUT, decrypting and encrypting as asked; prints the CRC-32 "
     "and byte counts",
     runZipPipeline},
    {"wzaes-encrypt", "MODE (--password-file F | --password-env VAR) [IN [OUT]]",
     "WinZip AES entry data (salt, verifier, AES-CTR ciphertext, 10-byte code) of IN; MODE 1, 2, 3 "
     "or 128, 192, 256",
     runWzAesEncrypt},
    {"wzaes-decrypt", "MODE (--password-file F | --password-env VAR) [IN [OUT]]",
     "WinZip AES entry data checked and decrypted; OUT is deleted when the password or the code is "
     "wrong",
     runWzAesDecrypt},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Returns a pointer to the first entry; the array has static storage, so the pointer stays valid
// for the whole run. Callers step through it until an entry's name is null.
const Command* commandTable() { return kCommands; }

const Command* findCommand(const char* name) {
  // A null name returns null here rather than reaching strcmp.
  if (name == nullptr) return nullptr;
  // This is a linear search with an exact, case-sensitive match: "MD5" finds nothing, while "md5"
  // finds runMd5. If a name were listed twice, the earlier entry would win.
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    if (std::strcmp(c->name, name) == 0) return c;
  }
  // An unknown name also returns null, and the caller decides what to report.
  return nullptr;
}

}  // namespace cli
