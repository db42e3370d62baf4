#include "encoding/pages_without_data.h"

namespace {

// Known pages without data whose bytes 01-7F are ASCII in the vendors'
// tables: the East Asian Windows and EUC pages, the Macintosh pages, KOI8
// and logical Hebrew. Ascending.
const uint16_t kAsciiBased[] = {
    932,   936,   949,   950,   1361,  10000, 10001, 10004, 10005, 10006, 10007, 10010,
    10017, 10021, 10029, 10079, 10081, 10082, 20866, 21866, 38598, 51932, 51936, 51949,
};

struct LayoutEntry {
  uint16_t codePage;
  DoubleByteLayout layout;
};

// Lead and trail bytes as the vendors define them (Shift-JIS for 932 and
// the Macintosh Japanese 10001, GBK, Unified Hangul, Big5, Johab).
const LayoutEntry kLayouts[] = {
    {932, {{{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}}, {{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}}}},
    {936, {{{0x81, 0xFE}, {0, 0}, {0, 0}}, {{0x40, 0x7E}, {0x80, 0xFE}, {0, 0}}}},
    {949, {{{0x81, 0xFE}, {0, 0}, {0, 0}}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}}},
    {950, {{{0x81, 0xFE}, {0, 0}, {0, 0}}, {{0x40, 0x7E}, {0xA1, 0xFE}, {0, 0}}}},
    {1361, {{{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}, {{0x31, 0x7E}, {0x81, 0xFE}, {0, 0}}}},
    {10001, {{{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}}, {{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}}}},
};

}  // namespace

bool keepsAsciiWithoutData(int codePage) {
  for (uint16_t cp : kAsciiBased) {
    if (cp == codePage) return true;
  }
  return false;
}

const DoubleByteLayout* doubleByteLayout(int codePage) {
  for (const LayoutEntry& e : kLayouts) {
    if (e.codePage == codePage) return &e.layout;
  }
  return nullptr;
}
