// The checksum record's text, the payload length's digits and the marker
// cut at the end of a file: what is written parses back, and nothing
// else does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "payload/integrity_record.h"
#include "payload/payload_format.h"

namespace {

// Seeds the record with 0x12345678 and 99 before parsing and copies it out whether or not the
// parse succeeded, so a caller can see that a refused text left the record as it was.
bool parses(const std::string& text, payload::ChecksumRecord* out = nullptr) {
  payload::ChecksumRecord r;
  r.crc32 = 0x12345678;
  r.size = 99;
  // Passes the string's size rather than relying on a terminator, so a NUL inside the text is part
  // of what is parsed.
  const bool ok = payload::parseChecksumRecord(text.data(), text.size(), r);
  if (out != nullptr) *out = r;
  return ok;
}

TEST(ChecksumRecord, WhatIsWrittenParsesBack) {
  // The checksum comes as eight upper-case hex digits, zero-padded, and the size in decimal
  // without padding.
  EXPECT_EQ(payload::formatChecksumRecord(0x1C291CA3u, 11), "v1;crc32=1C291CA3;size=11");
  EXPECT_EQ(payload::formatChecksumRecord(0, 0), "v1;crc32=00000000;size=0");
  const struct {
    uint32_t crc;
    uint64_t size;
  } values[] = {{0, 0}, {0xFFFFFFFFu, UINT64_MAX}, {0x0000000Au, 1}, {0xCBF43926u, 4294967296ull}};
  for (const auto& v : values) {
    const std::string text = payload::formatChecksumRecord(v.crc, v.size);
    EXPECT_LE(text.size(), payload::kMaxRecordText);
    payload::ChecksumRecord r;
    ASSERT_TRUE(parses(text, &r)) << text;
    EXPECT_EQ(r.crc32, v.crc) << text;
    EXPECT_EQ(r.size, v.size) << text;
  }
}

TEST(ChecksumRecord, OnlyTheFixedFormParses) {
  const char* refused[] = {
      "",
      "v1;crc32=1C291CA3",                       // no size
      "v1;crc32=1C291CA3;size=",                 // no digits
      "v1;crc32=1c291ca3;size=11",               // lower-case hex
      "v1;crc32=1C291CA;size=11",                // seven hex digits
      "v1;crc32=1C291CA3A;size=11",              // nine
      "v1;crc32=1C291CG3;size=11",               // not hex
      "v1;crc32=1C291CA3;size=011",              // leading zero
      "v1;crc32=1C291CA3;size=-1",               // a sign
      "v1;crc32=1C291CA3;size=+1",
      "v1;crc32=1C291CA3;size=1 ",               // a trailing space
      " v1;crc32=1C291CA3;size=1",
      "v1;crc32=1C291CA3;size=1;sha1=00",        // another field
      "v1;crc32=1C291CA3;size=18446744073709551616",   // 2^64
      "v1;crc32=1C291CA3;size=99999999999999999999",   // 20 digits, too large
      "v1;crc32=1C291CA3;size=100000000000000000000",  // 21 digits
      "v2;crc32=1C291CA3;size=11",               // a version not known here
      "V1;crc32=1C291CA3;size=11",
      "v1;CRC32=1C291CA3;size=11",
      "v1;crc32=1C291CA3;Size=11",
      "v1,crc32=1C291CA3,size=11",
  };
  for (const char* text : refused) {
    payload::ChecksumRecord r;
    EXPECT_FALSE(parses(text, &r)) << text;
    EXPECT_EQ(r.crc32, 0x12345678u) << text << ": changed on failure";
  }
  // A NUL inside is no digit, and the text is taken by its length.
  EXPECT_FALSE(parses(std::string("v1;crc32=1C291CA3;size=1\0", 25)));
  // A 1 followed by sixty zeros has 61 digits; it must be refused, not wrapped round to some
  // smaller value.
  EXPECT_FALSE(parses(std::string("v1;crc32=1C291CA3;size=1") + std::string(60, '0')));
  // The largest 64-bit value still parses, so the limit is exact: one more, 2^64 in the list
  // above, is refused.
  EXPECT_TRUE(parses("v1;crc32=1C291CA3;size=18446744073709551615"));
  payload::ChecksumRecord unused;
  // A null pointer with length 0 is refused rather than read as an empty text.
  EXPECT_FALSE(payload::parseChecksumRecord(nullptr, 0, unused));
}

TEST(PayloadLength, FixedWidthDigits) {
  // Formats to 20 digits, the width of UINT64_MAX, padded with leading zeros.
  EXPECT_EQ(payload::formatPayloadLength(0), "00000000000000000000");
  EXPECT_EQ(payload::formatPayloadLength(1234567), "00000000000001234567");
  EXPECT_EQ(payload::formatPayloadLength(UINT64_MAX), "18446744073709551615");
  // Unlike a record's size, this field accepts leading zeros, up to 20 digits in all: 21 digits
  // are refused even when the value is small.
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"00000000000000000042", true, 42},
      {"42", true, 42},
      {"0", true, 0},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"000000000000000000042", false, 0},  // 21 digits
      {"", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
      {"12a", false, 0},
      {"1e9", false, 0},
  };
  for (const auto& c : cases) {
    // Seeded with 7 so that each refused case can be checked to leave the output as it was.
    uint64_t v = 7;
    EXPECT_EQ(payload::parsePayloadLength(c.text, std::strlen(c.text), v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7u) << c.text;
  }
}

TEST(PayloadFormat, MarkerCutAtTheEnd) {
  const uint32_t low = payload::markerLow(), high = payload::markerHigh();
  std::string marker;
  for (uint32_t w : {low, high}) {
    // Each word goes out low byte first, the order in which markerPrefixAtEnd builds its own copy.
    for (int i = 0; i < 4; ++i) marker += static_cast<char>(w >> (8 * i));
  }
  auto at = [](const std::string& s) {
    return payload::markerPrefixAtEnd(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  for (size_t k = 1; k <= 7; ++k) EXPECT_EQ(at("stub bytes" + marker.substr(0, k)), k) << k;
  // Only prefixes of 1 to 7 bytes are looked for, so a complete marker at the end reports no cut.
  EXPECT_EQ(at("stub bytes" + marker), 0u) << "a whole marker is no cut";
  EXPECT_EQ(at("stub bytes"), 0u);
  EXPECT_EQ(at(""), 0u);
  EXPECT_EQ(at(marker.substr(0, 3)), 3u) << "a file of nothing but the cut";
  // The marker's start followed by another byte is not at the end, so nothing is reported.
  EXPECT_EQ(at("stub" + marker.substr(0, 2) + "x"), 0u);
}

}  // namespace
