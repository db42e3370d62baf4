/*
 * Converts between UTF-16LE and the table code pages. tableToUtf16 finds the page's entry and
 * takes one of two cached decoders: the 256-entry decoder for single-byte pages, or the decoder
 * map for double-byte pages. It hands the bytes to decodeSingleByte or decodeMultiByte.
 * utf16ToTable takes the cached encoder map and hands the units to encodeUnits, folding
 * Arabic-Indic digits for two pages. Each algorithm writes through a StagedBytes over the output
 * and keeps going past input it cannot map. It returns false when the flush fails or anything was
 * dropped.
 */
#include "encoding/code_page_convert.h"

#include "core/data_buffer.h"
#include "encoding/code_page_cache.h"
#include "encoding/code_page_tables.h"
#include "encoding/hash_convert.h"
#include "encoding/pages_without_data.h"
#include "encoding/staged_bytes.h"

namespace {

// Arabic text written with the Arabic-Indic digits (U+0660-U+0669) or their
// extended Persian forms (U+06F0-U+06F9) is encoded with ASCII digits in
// the Arabic code pages, which have no bytes for them.
bool encodesArabicDigitsAsAscii(int codePage) { return codePage == 28596 || codePage == 1256; }

// For example, U+0663 gives '3' and U+06F9 gives '9'; any other unit comes back unchanged.
uint16_t asciiDigitFor(uint16_t u) {
  if (u >= 0x0660 && u <= 0x0669) return static_cast<uint16_t>(u - 0x0660 + '0');
  if (u >= 0x06F0 && u <= 0x06F9) return static_cast<uint16_t>(u - 0x06F0 + '0');
  return u;
}

}  // namespace

bool decodeSingleByte(const UnicodeLookup& lookup, const unsigned char* bytes, uint32_t n,
                      DataBuffer& out) {
  StagedBytes text(out);
  bool ok = true;
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char b = bytes[i];
    // Byte 00 skips the table, so NUL decodes even though a zero entry in units means no mapping.
    uint16_t u = b == 0 ? 0 : lookup.units[b];
    if (u == 0 && b != 0) {
      ok = false;
      continue;
    }
    text.putUnit(u);
  }
  // flush is evaluated first, so the staged text is written out even when a byte was dropped.
  return text.flush() && ok;
}

bool decodeMultiByte(const HashConvert& map, const unsigned char* bytes, uint32_t n,
                     DataBuffer& out, const DoubleByteLayout* layout) {
  StagedBytes text(out);
  bool ok = true;
  uint32_t i = 0;
  while (i < n) {
    unsigned char value[2];
    int matched = 0;
    int valueLength = 0;
    // (A page without table data has no records to ask.)
    for (int k = 2; k <= 4 && map.recordCount() != 0 && n - i >= static_cast<uint32_t>(k); ++k) {
      valueLength = map.lookup(bytes + i, k, value);
      if (valueLength != 0) {
        matched = k;
        break;
      }
    }
    if (matched != 0) {
      for (int v = 0; v < valueLength; ++v) text.put(value[v]);
      // A 1-byte value gets a zero high byte, so every output is a whole 2-byte unit.
      if (valueLength == 1) text.put(0);
      i += static_cast<uint32_t>(matched);
      continue;
    }
    unsigned char b = bytes[i++];
    if (b == 0 || (map.asciiCompatible() && b < 0x80)) {
      text.putUnit(b);
    } else if ((valueLength = map.lookup(&b, 1, value)) != 0) {
      for (int v = 0; v < valueLength; ++v) text.put(value[v]);
      if (valueLength == 1) text.put(0);
    } else {
      // For example, in 932 the pair 83 5C with no record loses both bytes, so the 5C never comes
      // out as a backslash.
      if (layout != nullptr && layout->isLead(b) && i < n && layout->isTrail(bytes[i])) ++i;
      ok = false;
    }
  }
  return text.flush() && ok;
}

bool isTableCodePage(int codePage) { return findCodePageTable(codePage) != nullptr; }

bool tableToUtf16(int codePage, const unsigned char* bytes, uint32_t n, DataBuffer& out) {
  const CodePageTableEntry* entry = findCodePageTable(codePage);
  if (entry == nullptr) return false;
  // Empty input succeeds before any table is built.
  if (n == 0) return true;
  if (entry->doubleByte) {
    const HashConvert* map = decoderMapFor(codePage);
    return map != nullptr && decodeMultiByte(*map, bytes, n, out, doubleByteLayout(codePage));
  }
  const UnicodeLookup* lookup = decoderFor(codePage);
  return lookup != nullptr && decodeSingleByte(*lookup, bytes, n, out);
}

bool utf16ToTable(int codePage, const unsigned char* bytes, uint32_t n, DataBuffer& out) {
  if (!isTableCodePage(codePage)) return false;
  // Empty input succeeds and a lone byte fails as an odd last byte; neither builds the encoder.
  if (n < 2) return n == 0;
  const HashConvert* map = encoderFor(codePage);
  return map != nullptr && encodeUnits(*map, encodesArabicDigitsAsAscii(codePage), bytes, n, out);
}

bool encodeUnits(const HashConvert& map, bool arabicDigitsAsAscii, const unsigned char* bytes,
                 uint32_t n, DataBuffer& out) {
  bool ok = n % 2 == 0;  // an odd last byte is dropped
  uint32_t units = n / 2;
  StagedBytes text(out);
  for (uint32_t i = 0; i < units; ++i) {
    uint16_t u = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (arabicDigitsAsAscii) u = asciiDigitFor(u);
    // This runs after the digit folding, so a folded digit takes this shortcut in an
    // ASCII-compatible map.
    if (map.asciiCompatible() && u < 0x80) {
      text.put(static_cast<unsigned char>(u));
      continue;
    }
    unsigned char key[2] = {static_cast<unsigned char>(u & 0xFF),
                            static_cast<unsigned char>(u >> 8)};
    unsigned char value[2];
    int valueLength = map.lookup(key, 2, value);
    if (valueLength != 0) {
      for (int v = 0; v < valueLength; ++v) text.put(value[v]);
    } else if (u == 0) {
      text.put(0);
    } else {
      ok = false;
    }
  }
  return text.flush() && ok;
}
