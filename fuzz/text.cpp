// Fuzz target: the character-set converter, the multi-encoding string and
// the content codings.
//
// The input is taken as text in every form the converter reads: UTF-8,
// UTF-16 in both byte orders, UTF-7 and a set of code pages (single-byte
// ones with tables, EBCDIC, the table-less double-byte pages of Japanese,
// Chinese and Korean systems). Each conversion must stay within the size
// its input allows and satisfy the properties below; a failed property
// aborts with a message.
//
//   - Well-formed UTF-8 (judged by this file's own validator, not by the
//     code under test) survives UTF-8 -> UTF-16 -> UTF-8 exactly, and its
//     UTF-16 form has one unit per code point plus one per code point
//     above U+FFFF. The input itself is tried, and a well-formed text
//     built from it that reaches every plane.
//   - UTF-16 -> UTF-8 -> UTF-16 gives back the units, minus NUL units.
//   - Text a code page decodes completely encodes back to the same bytes.
//   - Base64 and quoted-printable encoding decode back to the input (the
//     quoted-printable decoder is this file's own).
//   - The forms of an XString agree with one another.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "core/tavlin_alloc.h"
#include "encoding/content_coding.h"
#include "encoding/encoding_convert.h"
#include "encoding/x_string.h"
#include "platform/platform.h"
#include "testing/utf8_form.h"

namespace {

using Bytes = std::string;
using Units = std::vector<uint16_t>;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_text: %s\n", what);
    std::abort();
  }
}

// ---- Converter calls ---------------------------------------------------------

struct Converted {
  bool ok;
  Bytes bytes;
};

Converted convert(int from, int to, const Bytes& in) {
  EncodingConvert ec;
  DataBuffer out;
  bool ok = ec.convert(from, to, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<uint32_t>(in.size()), out);
  return {ok, Bytes(reinterpret_cast<const char*>(out.getData()), out.getSize())};
}

Units unitsOf(const Bytes& le) {
  Units u;
  for (size_t i = 0; i + 1 < le.size(); i += 2) {
    u.push_back(static_cast<uint16_t>(static_cast<unsigned char>(le[i]) |
                                      static_cast<unsigned char>(le[i + 1]) << 8));
  }
  return u;
}

// ---- Independent UTF-8 -------------------------------------------------------

// Well-formed UTF-8 (Unicode's definition: shortest forms only, no
// surrogates, nothing above U+10FFFF). Counts code points and those above
// U+FFFF.
bool wellFormedUtf8(const Bytes& s, size_t& codePoints, size_t& beyondBmp) {
  codePoints = beyondBmp = 0;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t c;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead >> 5) == 0x6) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead >> 4) == 0xE) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead >> 3) == 0x1E) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b >> 6) != 0x2) return false;
      c = c << 6 | (b & 0x3F);
    }
    static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    ++codePoints;
    if (c > 0xFFFF) ++beyondBmp;
    i += length;
  }
  return true;
}

using testing_utf8::appendUtf8;

// A well-formed text from arbitrary bytes: every three bytes name a scalar
// value, so that every plane and every length of sequence turns up.
Bytes wellFormedFrom(const Bytes& in) {
  Bytes s;
  for (size_t i = 0; i + 2 < in.size(); i += 3) {
    uint32_t c =
        (static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
         static_cast<unsigned char>(in[i + 2])) %
        0x110000;
    if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
    appendUtf8(s, c);
  }
  return s;
}

// UTF-8 -> UTF-16 -> UTF-8 of a well-formed text.
void checkWellFormedUtf8(const Bytes& text) {
  size_t codePoints, beyondBmp;
  if (!wellFormedUtf8(text, codePoints, beyondBmp)) return;
  // By rule a leading mark is removed on the way to UTF-16, and NUL units
  // give nothing on the way back.
  Bytes body = text;
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    body.erase(0, 3);
    --codePoints;
  }
  Converted utf16 = convert(65001, 1200, text);
  check(utf16.ok, "UTF-8 -> UTF-16 failed");
  check(utf16.bytes.size() == 2 * (codePoints + beyondBmp),
        "UTF-16 length is not code points + code points beyond U+FFFF");
  // The UTF-16 form taken as it is (a leading U+FEFF or U+FFFE is text).
  EncodingConvert ec;
  DataBuffer back;
  check(ec.convertUnmarked(1200, 65001, reinterpret_cast<const unsigned char*>(utf16.bytes.data()),
                           static_cast<uint32_t>(utf16.bytes.size()), back),
        "UTF-16 -> UTF-8 failed");
  Bytes expected;
  for (char c : body) {
    if (c != '\0') expected += c;
  }
  check(Bytes(reinterpret_cast<const char*>(back.getData()), back.getSize()) == expected,
        "well-formed UTF-8 did not survive UTF-8 -> UTF-16 -> UTF-8");
}

// ---- UTF-16 round trips ------------------------------------------------------------

// The units of le without NULs.
Units withoutNul(const Units& units) {
  Units r;
  for (uint16_t u : units) {
    if (u != 0) r.push_back(u);
  }
  return r;
}

// UTF-16 (little-endian bytes, no mark) -> UTF-8 -> UTF-16.
void checkUtf16RoundTrip(const Bytes& le) {
  EncodingConvert ec;
  DataBuffer utf8;
  bool ok = ec.convertUnmarked(1200, 65001, reinterpret_cast<const unsigned char*>(le.data()),
                               static_cast<uint32_t>(le.size()), utf8);
  check(ok == (le.size() % 2 == 0), "UTF-16 -> UTF-8 result does not follow the length");
  check(utf8.getSize() <= 3 * (le.size() / 2), "UTF-8 longer than three bytes per unit");
  DataBuffer back;
  check(ec.convertUnmarked(65001, 1200, utf8.getData(), utf8.getSize(), back),
        "UTF-8 -> UTF-16 failed");
  Bytes even = le.substr(0, le.size() & ~static_cast<size_t>(1));
  check(unitsOf(Bytes(reinterpret_cast<const char*>(back.getData()), back.getSize())) ==
            withoutNul(unitsOf(even)),
        "UTF-16 did not survive UTF-16 -> UTF-8 -> UTF-16");
}

// The same through convert, whose marks decide the byte order: the units
// are those after the mark, and a leading U+FEFF left in the UTF-8 is a mark
// again on the way back.
void checkMarkedUtf16(int codePage, const Bytes& in) {
  Converted utf8 = convert(codePage, 65001, in);
  check(utf8.bytes.size() <= 3 * (in.size() / 2), "UTF-8 longer than three bytes per unit");
  Bytes body = in.substr(0, in.size() & ~static_cast<size_t>(1));
  bool bigEndian = codePage == 1201;
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFE &&
      static_cast<unsigned char>(body[1]) == 0xFF) {
    bigEndian = true;
    body.erase(0, 2);
  } else if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF &&
             static_cast<unsigned char>(body[1]) == 0xFE) {
    bigEndian = false;
    body.erase(0, 2);
  }
  if (bigEndian) {
    for (size_t i = 0; i + 1 < body.size(); i += 2) std::swap(body[i], body[i + 1]);
  }
  Units expected = withoutNul(unitsOf(body));
  if (!expected.empty() && expected[0] == 0xFEFF) expected.erase(expected.begin());
  Converted back = convert(65001, 1200, utf8.bytes);
  check(back.ok, "UTF-8 -> UTF-16 failed");
  check(unitsOf(back.bytes) == expected, "marked UTF-16 did not come back through UTF-8");
}

// ---- Code pages ------------------------------------------------------------------

const int kCodePages[] = {
    1252, 1251, 1253, 1256, 874,  437,   864,   708,   20127, 28591, 28597,  // tables
    37,   875,                                                               // EBCDIC tables
    932,  936,  949,  950,  1361, 51932, 10001, 20866,                       // ASCII, no table
    1047,                                                                    // EBCDIC, no table
};

// convert without marks: for UTF-16 this file produced itself.
Converted convertText(int from, int to, const Bytes& in) {
  EncodingConvert ec;
  DataBuffer out;
  bool ok = ec.convertUnmarked(from, to, reinterpret_cast<const unsigned char*>(in.data()),
                               static_cast<uint32_t>(in.size()), out);
  return {ok, Bytes(reinterpret_cast<const char*>(out.getData()), out.getSize())};
}

void checkCodePage(int codePage, const Bytes& in) {
  Converted utf16 = convert(codePage, 1200, in);
  check(utf16.bytes.size() % 2 == 0 && utf16.bytes.size() <= 2 * in.size(),
        "code page -> UTF-16: more than one unit per byte");
  // Every unit that came out of the table goes back into it, and a text
  // decoded completely encodes back to its bytes.
  Converted again = convertText(1200, codePage, utf16.bytes);
  check(again.ok, "a decoded unit does not encode");
  check(!utf16.ok || again.bytes == in,
        "a completely decoded text did not encode back to its bytes");
  // Two steps through UTF-16 give what one step after the other gives.
  check(convert(codePage, 65001, in).bytes == convertText(1200, 65001, utf16.bytes).bytes,
        "code page -> UTF-8 differs from code page -> UTF-16 -> UTF-8");
  // The input's bytes as UTF-16 units to the code page: at most two bytes
  // per unit.
  Converted encoded = convertText(1200, codePage, in);
  check(encoded.bytes.size() <= in.size(), "UTF-16 -> code page: more than two bytes per unit");
}

// ---- Content codings -----------------------------------------------------------------

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void checkBase64(const Bytes& in) {
  ContentCoding coding;
  StringBuffer text;
  check(coding.encodeBase64(in.data(), static_cast<uint32_t>(in.size()), text),
        "encodeBase64 failed");
  check(static_cast<size_t>(text.getSize()) == (in.size() + 2) / 3 * 4, "base64 length");
  uint32_t n = 0;
  unsigned char* decoded =
      coding.decodeBase64(text.getString(), static_cast<uint32_t>(text.getSize()), n);
  check(in.empty() ? decoded == nullptr : decoded != nullptr, "decodeBase64 gave no block");
  check(Bytes(reinterpret_cast<const char*>(decoded), decoded ? n : 0) == in,
        "base64 did not decode to the input");
  tavlinFree(decoded);
  // The input taken as base64 text: never more than three bytes per four
  // characters, and a NUL after them.
  decoded = coding.decodeBase64(in.data(), static_cast<uint32_t>(in.size()), n);
  check(n <= in.size() / 4 * 3 + 2, "decodeBase64 gave more bytes than its text holds");
  check(decoded == nullptr || decoded[n] == 0, "decodeBase64 left no NUL after the data");
  tavlinFree(decoded);
}

void checkQuotedPrintable(const Bytes& in) {
  ContentCoding coding;
  StringBuffer text;
  check(coding.encodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), text),
        "encodeQuotedPrintable failed");
  const Bytes qp(text.getString(), static_cast<size_t>(text.getSize()));
  // RFC 2045 decoding: "=" CR LF is a soft break, "=" and two hex digits a
  // byte, CR LF a line break, everything else itself. Lines stay short.
  Bytes decoded;
  size_t lineStart = 0;
  for (size_t i = 0; i < qp.size();) {
    const unsigned char c = static_cast<unsigned char>(qp[i]);
    check(c < 0x80 && (c >= 0x20 || c == '\t' || c == '\r' || c == '\n'),
          "non-7-bit character in QP");
    if (c == '=') {
      check(i + 2 < qp.size(), "QP escape cut off");
      if (qp[i + 1] == '\r' && qp[i + 2] == '\n') {
        check(i - lineStart <= static_cast<size_t>(coding.maxLineLength()) + 2, "QP line too long");
        i += 3;
        lineStart = i;
        continue;
      }
      const int hi = hexValue(qp[i + 1]), lo = hexValue(qp[i + 2]);
      check(hi >= 0 && lo >= 0, "QP escape without two upper-case hex digits");
      decoded += static_cast<char>(hi << 4 | lo);
      i += 3;
      continue;
    }
    if (c == '\r') {
      check(i + 1 < qp.size() && qp[i + 1] == '\n', "lone CR in QP");
      check(i - lineStart <= static_cast<size_t>(coding.maxLineLength()) + 2, "QP line too long");
      decoded += "\r\n";
      i += 2;
      lineStart = i;
      continue;
    }
    check(c != '\n', "lone LF in QP");
    // Space and tab at the end of a line are escaped.
    if (c == ' ' || c == '\t') {
      check(i + 1 < qp.size() && qp[i + 1] != '\r',
            "unescaped white space at the end of a QP line");
    }
    decoded += static_cast<char>(c);
    ++i;
  }
  check(qp.size() - lineStart <= static_cast<size_t>(coding.maxLineLength()) + 3,
        "QP line too long");
  check(decoded == in, "quoted-printable did not decode to the input");
}

// ---- XString ------------------------------------------------------------------------

Units unitsOfX(XString& x) {
  const uint16_t* u = x.getUtf16();
  size_t n = 0;
  while (u[n] != 0) ++n;
  return Units(u, u + n);
}

// The forms of a string set from the input (NUL bytes taken out: the forms
// are NUL-terminated) agree, under a table page, a table-less page and
// UTF-8 as the ANSI code page.
void checkXString(const Bytes& raw) {
  Bytes in;
  for (char c : raw) {
    if (c != '\0') in += c;
  }
  static const uint32_t kAnsiPages[] = {1252, 932, 65001};
  platform::testing::overrideAnsiCodePage(kAnsiPages[raw.size() % 3]);

  XString x;
  x.setFromUtf8N(in.data(), static_cast<int>(in.size()));
  const Bytes body = in.compare(0, 3, "\xEF\xBB\xBF") == 0 ? in.substr(3) : in;
  const Units units = unitsOf(convertText(65001, 1200, body).bytes);
  check(x.getLength() == static_cast<int>(units.size()), "XString length is not its UTF-16 units");
  check(unitsOfX(x) == units, "XString UTF-16 form differs from the converter's");

  // UTF-16 -> UTF-8 -> UTF-16 inside XString (setFromUtf8 would skip a
  // leading U+FEFF as a mark).
  XString fromUtf16;
  fromUtf16.setFromUtf16(unitsOfX(x).empty() ? nullptr : x.getUtf16());
  if (units.empty() || units[0] != 0xFEFF) {
    XString back;
    back.setFromUtf8(fromUtf16.getUtf8());
    check(unitsOfX(back) == units, "XString UTF-16 -> UTF-8 -> UTF-16 changed the text");
  }

  // An exact ANSI form is the same text.
  if (fromUtf16.isAnsiExact()) {
    XString a;
    a.setFromAnsi(fromUtf16.getAnsi());
    check(unitsOfX(a) == units, "an exact ANSI form is not the same text");
  }

  // shortenBy drops units from the end, and never half a pair.
  const size_t drop = raw.size() % 5 + 1;
  XString shorter;
  shorter.copyFrom(fromUtf16);
  shorter.shortenBy(static_cast<int>(drop));
  const Units left = unitsOfX(shorter);
  check(left.size() <= units.size() && std::equal(left.begin(), left.end(), units.begin()),
        "shortenBy left something other than a prefix");
  if (units.size() > drop) {
    const size_t keep = units.size() - drop;
    const bool split = units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF &&
                       units[keep] >= 0xDC00 && units[keep] <= 0xDFFF;
    check(left.size() == (split ? keep - 1 : keep), "shortenBy kept the wrong number of units");
  } else {
    check(left.empty(), "shortenBy by the whole length left something");
  }
  platform::testing::overrideAnsiCodePage(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const Bytes in(reinterpret_cast<const char*>(data), size);

  checkWellFormedUtf8(in);
  checkWellFormedUtf8(wellFormedFrom(in));

  checkUtf16RoundTrip(in);
  checkMarkedUtf16(1200, in);
  checkMarkedUtf16(1201, in);

  // Arbitrary bytes as UTF-8 and UTF-7: bounded output, and what comes out
  // is UTF-16 that survives the round trip.
  Converted fromUtf8 = convert(65001, 1200, in);
  check(fromUtf8.ok && fromUtf8.bytes.size() <= 2 * in.size(), "UTF-8 -> UTF-16 out of bounds");
  checkUtf16RoundTrip(fromUtf8.bytes);
  Converted fromUtf7 = convert(65000, 1200, in);
  check(fromUtf7.bytes.size() % 2 == 0 && fromUtf7.bytes.size() <= 2 * in.size(),
        "UTF-7 -> UTF-16 out of bounds");
  checkUtf16RoundTrip(fromUtf7.bytes);

  // A quarter of the code pages per input, chosen by its first byte: all
  // of them on every input would cost most of the run.
  const size_t pick = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 4;
  for (size_t i = pick; i < sizeof kCodePages / sizeof kCodePages[0]; i += 4) {
    checkCodePage(kCodePages[i], in);
  }
  check(convert(51950, 1200, in).bytes.empty() && convert(1200, 51950, in).bytes.empty(),
        "an unsupported code page converted something");

  // The first line of the input as a charset name.
  const Bytes name = in.substr(0, in.find('\n') == Bytes::npos ? 0 : in.find('\n'));
  if (name.find('\0') == Bytes::npos) {
    EncodingConvert ec;
    DataBuffer out;
    const Bytes rest = in.substr(name.size());
    bool ok =
        ec.convertByName(name.c_str(), 65001, reinterpret_cast<const unsigned char*>(rest.data()),
                         static_cast<uint32_t>(rest.size()), out);
    check(EncodingConvert::codePageForName(name.c_str()) != 0 || (!ok && out.getSize() == 0),
          "an unknown charset name converted something");
  }

  checkBase64(in);
  checkQuotedPrintable(in);
  checkXString(in);
  return 0;
}
