// What a payload carries to be checked with: a checksum record behind each
// file entry, and the payload's length among the arguments. Both are
// additions a reader that knows nothing of them passes over: the record is
// an entry of type 3 (an entry of an unknown type is read and ignored),
// the length an argument nobody else asks for.
//
// Checksum record, version 1: an entry of type 3 right after a file's zero
// word, time and attributes zero, whose name (encrypted like every name in
// an encrypted payload) is the ASCII text
//
//   v1;crc32=HHHHHHHH;size=D
//
// HHHHHHHH: the CRC-32 of the file's bytes, exactly eight upper-case hex
// digits; D: the file's size in bytes, decimal, 1 to 20 digits, no leading
// zero (but "0" itself), at most 2^64 - 1. Nothing else: no spaces, no
// other fields, at most kMaxRecordText bytes. A form that needs more takes
// a new version number ("v2;..."); a reader ignores a record whose version
// it does not know, or that does not follow a file, or that does not parse.
//
// Payload length: the argument "payloadLength" holds, as 20 decimal digits
// with leading zeros (fixed width, so that a writer can fill it in after
// it has streamed the entries), the number of bytes from the first byte of
// the marker to the last byte of the end-of-archive entry. A file may hold
// more after it (the signature table of a signed executable), never less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace payload {

constexpr uint8_t kChecksumRecordType = 3;
constexpr size_t kMaxRecordText = 64;

constexpr char kPayloadLengthArg[] = "payloadLength";
constexpr size_t kPayloadLengthDigits = 20;

struct ChecksumRecord {
  uint32_t crc32 = 0;
  uint64_t size = 0;
};

// The record's text for a file's CRC-32 and size.
std::string formatChecksumRecord(uint32_t crc32, uint64_t size);
// True when text (n bytes, not terminated) is a version-1 record; out is
// set only then.
bool parseChecksumRecord(const char* text, size_t n, ChecksumRecord& out);

// The argument's value: kPayloadLengthDigits digits.
std::string formatPayloadLength(uint64_t length);
// True when text is 1 to 20 decimal digits and nothing else, and the value
// fits 64 bits. A sign, a space, an empty text or an overflow is false.
bool parsePayloadLength(const char* text, size_t n, uint64_t& out);

}  // namespace payload
