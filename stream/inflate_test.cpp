// The DEFLATE decoder on hand-made streams: the edge cases of the format,
// each damaged-stream error, the sink's flush points and refusals. These
// need no reference decoder, so they run in every build, Wine included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/string_buffer.h"
#include "stream/inflate_state2.h"
#include "stream/inflate_test_util.h"
#include "stream/progress_monitor.h"

namespace {

using namespace inflate_test;

// Hand-built DEFLATE streams are checked against both decoding entry points: craftedCases pairs
// each stream with the text it must yield or the integer error code inflateC must report, and
// every case runs twice, bare and with padding behind it. Other tests cut a three-block stream at
// each byte, read the error log, try empty input and trailing bytes, and check that output reaches
// the sink in 32768-byte writes. The last tests make the sink refuse data or a progress monitor
// abort, and expect nothing, or only whole windows, to arrive.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Continues a stream that may already stand mid-byte, so alignToByte pads the partial byte after
// the three header bits, as a stored block needs before LEN and NLEN.
void storedBlock(BitWriter& w, const Bytes& data, bool final) {
  w.bits(final ? 1 : 0, 1);
  w.bits(0, 2);
  w.alignToByte();
  uint32_t n = static_cast<uint32_t>(data.size());
  w.bits(n, 16);
  // The mask keeps NLEN to 16 bits: for n = 2, ~n is 0xFFFFFFFD and the mask leaves 0xFFFD.
  w.bits(~n & 0xFFFF, 16);
  for (unsigned char c : data) w.byte(c);
}

// A stored block on its own: it starts and ends on a byte boundary.
Bytes storedBlock(const Bytes& data, bool final) {
  BitWriter w;
  w.bits(final ? 1 : 0, 1);
  w.bits(0, 2);
  w.alignToByte();
  // The three header bits padded to a byte come back as the first byte; LEN and NLEN follow low
  // byte first, so NLEN's low byte sits at index 3.
  Bytes out = w.finish();
  uint32_t n = static_cast<uint32_t>(data.size());
  out.push_back(static_cast<unsigned char>(n));
  out.push_back(static_cast<unsigned char>(n >> 8));
  out.push_back(static_cast<unsigned char>(~n));
  out.push_back(static_cast<unsigned char>(~n >> 8));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// a is taken by value, so the caller's vector is left as it was.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A final fixed block with the given literals (and nothing else).
Bytes fixedLiterals(const std::string& s) {
  BitWriter w;
  // Bit 1 then type 1 mark a final fixed-code block; "abc" takes 3 + 3 * 8 + 7 = 34 bits, as
  // 'a'..'c' have 8-bit codewords and symbol 256 a 7-bit one.
  w.bits(1, 1);
  w.bits(1, 2);
  for (unsigned char c : s) fixedSymbol(w, c);
  fixedSymbol(w, 256);
  return w.finish();
}

// The code lengths of a small complete literal/length code: 'a' 1 bit,
// end of block and length symbol 257 (length 3) 2 bits each; n symbols.
std::vector<uint8_t> smallLitLen(size_t n) {
  // Index 257 must exist; 1 + 2 + 2 bits give 1/2 + 1/4 + 1/4 = 1, a complete code, as the
  // literal/length builder demands.
  EXPECT_GE(n, 258u);
  std::vector<uint8_t> l(n, 0);
  l['a'] = 1;
  l[256] = 2;
  l[257] = 2;
  return l;
}

// expected is read only when ok is true, code only when it is false.
struct Case {
  const char* name;
  Bytes stream;
  bool ok;
  std::string expected;  // when ok
  int code;              // inflateDataC's error code when not ok
};

std::vector<Case> craftedCases() {
  std::vector<Case> cases;
  {
    // A non-final stored block of length 0 must not end decoding; the fixed block after it
    // supplies the output.
    Bytes s = concat(storedBlock({}, false), fixedLiterals("abc"));
    cases.push_back({"stored block of length 0, then more", s, true, "abc", 0});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedSymbol(w, 'x');
    // A match of 258 at distance 1 after one 'x' copies each byte from the one just written,
    // giving 1 + 258 = 259 x's.
    fixedMatch(w, 258, 1);
    fixedSymbol(w, 256);
    cases.push_back({"distance 1, length 258", w.finish(), true, std::string(259, 'x'), 0});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedSymbol(w, 'a');
    fixedSymbol(w, 'b');
    // With "ab" out, distance 2 reaches exactly the first byte; the overlapping copy of 3 gives
    // "ab" + "aba".
    fixedMatch(w, 3, 2);
    fixedSymbol(w, 256);
    cases.push_back({"distance equal to the output so far", w.finish(), true, "ababa", 0});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedSymbol(w, 'a');
    // Only one byte is out, so distance 2 points one byte before the start and must fail with 30.
    fixedMatch(w, 3, 2);
    fixedSymbol(w, 256);
    cases.push_back({"distance beyond the output so far", w.finish(), false, "", 30});
  }
  {
    // A reference before the first byte, in a later block after a stored one.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    // Stored output counts as history: four bytes allow distances up to 4, so 5 still reaches
    // before the first byte.
    fixedMatch(w, 3, 5);
    fixedSymbol(w, 256);
    cases.push_back({"distance beyond the output, after a block",
                     concat(storedBlock({'1', '2', '3', '4'}, false), w.finish()), false, "", 30});
  }
  {
    Bytes s = storedBlock({'a', 'b'}, true);
    // Byte 0 is the header, 1 and 2 LEN, 3 and 4 NLEN; flipping one bit of NLEN breaks the
    // complement.
    s[3] ^= 1;
    cases.push_back({"stored NLEN not the complement of LEN", s, false, "", 5});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    // Type 3 is the reserved block type of RFC 1951.
    w.bits(3, 2);
    cases.push_back({"reserved block type", w.finish(), false, "", 3});
  }
  // The fixed code gives 286 and 287 codewords, but the table builder stores invalid entries for
  // them; the 16 zero bits behind keep the stream from ending at the symbol.
  for (unsigned sym : {286u, 287u}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedSymbol(w, 'a');
    fixedSymbol(w, sym);
    w.bits(0, 16);
    cases.push_back(
        {sym == 286 ? "fixed symbol 286" : "fixed symbol 287", w.finish(), false, "", 25});
  }
  // Symbol 257 is length 3 with no extra bits, so the 5-bit distance codeword follows at once;
  // codes 30 and 31 exist in the fixed code but decode as invalid.
  for (unsigned code : {30u, 31u}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedSymbol(w, 'a');
    fixedSymbol(w, 257);
    w.code(code, 5);
    w.bits(0, 16);
    cases.push_back({code == 30 ? "fixed distance code 30" : "fixed distance code 31", w.finish(),
                     false, "", 30});
  }
  {
    // HLIT 31: 288 lengths, symbols 286 and 287 among them.
    DynamicBlock b;
    // Four 2-bit codes fill the code exactly, so the set is complete with 286 and 287 in it; only
    // decoding one of them fails, with 37.
    b.litLen.assign(288, 0);
    b.litLen['a'] = 2;
    b.litLen[256] = 2;
    b.litLen[286] = 2;
    b.litLen[287] = 2;
    b.dist = {1};
    BitWriter ok, bad;
    b.writeHeader(ok, true);
    b.lit(ok, 'a');
    b.lit(ok, 'a');
    b.lit(ok, 256);
    cases.push_back({"HLIT 31 is accepted", ok.finish(), true, "aa", 0});
    b.writeHeader(bad, true);
    b.lit(bad, 'a');
    b.lit(bad, 286);
    bad.bits(0, 16);
    cases.push_back({"HLIT 31, symbol 286 met", bad.finish(), false, "", 37});
  }
  {
    // HDIST 31: 32 distance lengths, codes 30 and 31 among them.
    DynamicBlock b;
    // Distance lengths 1, 2, 2 are complete; match(ok, 3, 1) uses symbol 0, turning "a" into
    // "aaaa".
    b.litLen = smallLitLen(257 + 1);
    b.dist.assign(32, 0);
    b.dist[0] = 1;
    b.dist[30] = 2;
    b.dist[31] = 2;
    BitWriter ok, bad;
    b.writeHeader(ok, true);
    b.lit(ok, 'a');
    b.match(ok, 3, 1);
    b.lit(ok, 256);
    cases.push_back({"HDIST 31 is accepted", ok.finish(), true, "aaaa", 0});
    b.writeHeader(bad, true);
    b.lit(bad, 'a');
    b.lit(bad, 257);
    // The codeword of distance symbol 30, written after length symbol 257; a dynamic block reports
    // 42 where the fixed block reported 30.
    bad.code(b.distCodes[30], 2);
    bad.bits(0, 16);
    cases.push_back({"dynamic distance code 30", bad.finish(), false, "", 42});
  }
  {
    // Distance lengths 1 and 2: one code of two bits is missing.
    DynamicBlock b;
    b.litLen.assign(258, 0);
    b.litLen['a'] = 2;
    b.litLen['b'] = 2;
    b.litLen[256] = 2;
    b.litLen[257] = 2;
    // Lengths 1 and 2 give 1/2 + 1/4, leaving codeword 11 unused; the builder calls this
    // incomplete, which distances may be.
    b.dist = {1, 2};
    BitWriter ok, bad;
    b.writeHeader(ok, true);
    b.lit(ok, 'a');
    b.lit(ok, 'b');
    b.match(ok, 3, 2);
    b.lit(ok, 256);
    cases.push_back({"incomplete distance code (lengths 1, 2)", ok.finish(), true, "ababa", 0});
    b.writeHeader(bad, true);
    b.lit(bad, 'a');
    b.lit(bad, 'b');
    b.lit(bad, 257);
    bad.code(3, 2);  // the missing codeword 11
    bad.bits(0, 16);
    cases.push_back({"the missing distance code used", bad.finish(), false, "", 42});
  }
  {
    DynamicBlock b;
    b.litLen = smallLitLen(257 + 1);
    b.dist = {0, 1};  // a single one-bit code, for symbol 1 (distance 2)
    BitWriter w;
    b.writeHeader(w, true);
    b.lit(w, 'a');
    b.lit(w, 'a');
    // Distance 2 uses the only codeword; after "aa" the copy of 3 gives five a's, as a single
    // one-bit code counts as complete.
    b.match(w, 3, 2);
    b.lit(w, 256);
    cases.push_back({"single one-bit distance code", w.finish(), true, "aaaaa", 0});
  }
  {
    DynamicBlock b;
    b.litLen = smallLitLen(257 + 1);
    // All-zero distance lengths build an empty table; the block still decodes until a length
    // symbol needs a distance, which then fails with 42.
    b.dist = {0};
    BitWriter ok, bad;
    b.writeHeader(ok, true);
    b.lit(ok, 'a');
    b.lit(ok, 256);
    cases.push_back({"no distance codes, none used", ok.finish(), true, "a", 0});
    b.writeHeader(bad, true);
    b.lit(bad, 'a');
    b.lit(bad, 257);
    bad.bits(0, 16);
    cases.push_back({"no distance codes, a length met", bad.finish(), false, "", 42});
  }
  {
    DynamicBlock b;
    b.litLen = smallLitLen(258);
    // Three one-bit codes give 3/2 > 1, so the header alone must fail with 48.
    b.dist = {1, 1, 1};
    BitWriter w;
    b.writeHeader(w, true);
    w.bits(0, 16);
    cases.push_back({"over-subscribed distance code", w.finish(), false, "", 48});
  }
  {
    DynamicBlock b;
    // 'a' 1 bit and 256 2 bits leave a quarter of the code unused, which a literal/length code may
    // not do: error 20.
    b.litLen.assign(257, 0);
    b.litLen['a'] = 1;
    b.litLen[256] = 2;
    b.dist = {1};
    BitWriter w;
    b.writeHeader(w, true);
    w.bits(0, 16);
    cases.push_back({"incomplete literal/length code", w.finish(), false, "", 20});
  }
  {
    // All-zero literal/length lengths are rejected with the same code, 20, as an incomplete set.
    DynamicBlock b;
    b.litLen.assign(257, 0);
    b.dist = {1};
    BitWriter w;
    b.writeHeader(w, true);
    w.bits(0, 16);
    cases.push_back({"literal/length lengths all 0", w.finish(), false, "", 20});
  }
  {
    // Code-length code: lengths 1 and 2 only, so one 2-bit code is missing.
    DynamicBlock b;
    b.litLen = smallLitLen(258);
    b.dist = {1};
    b.precode.assign(19, 0);
    b.precode[0] = 1;
    b.precode[1] = 2;
    b.lengthSymbols = {{0, 0}};
    BitWriter w;
    b.writeHeader(w, true);
    // The 32 zero bits keep the input from running out before the code-length code is checked.
    w.bits(0, 32);
    cases.push_back({"incomplete code-length code", w.finish(), false, "", 12});
    // All-zero code-length lengths must fail with the same code, 12, as the incomplete ones.
    b.precode.assign(19, 0);
    BitWriter z;
    b.writeHeader(z, true);
    z.bits(0, 32);
    cases.push_back({"code-length lengths all 0", z.finish(), false, "", 12});
  }
  {
    // A leading repeat code 16 repeats length 0.
    DynamicBlock b;
    b.litLen = smallLitLen(258);
    b.dist = {1};
    b.lengthSymbols = {{16, 0}};  // symbols 0..2: 0
    // Symbols 3 onward are written one length each; the last entry is the single distance length
    // 1, as both kinds of lengths form one sequence.
    for (size_t s = 3; s < b.litLen.size(); ++s) b.lengthSymbols.push_back({b.litLen[s], 0});
    b.lengthSymbols.push_back({1, 0});
    BitWriter w;
    b.writeHeader(w, true);
    b.lit(w, 'a');
    b.lit(w, 256);
    cases.push_back({"leading repeat code 16 stores zeros", w.finish(), true, "a", 0});
  }
  {
    // Repeats that run past the 257 + 1 lengths.
    struct Overrun {
      unsigned sym, extra;
      int code;
    } overruns[] = {{16, 3, 15}, {17, 7, 17}, {18, 127, 19}};
    for (const Overrun& o : overruns) {
      DynamicBlock b;
      b.litLen = smallLitLen(258);
      b.dist = {1};
      for (size_t s = 0; s < 256; ++s) b.lengthSymbols.push_back({b.litLen[s], 0});
      b.lengthSymbols.push_back({o.sym, o.extra});
      BitWriter w;
      b.writeHeader(w, true);
      w.bits(0, 32);
      cases.push_back({"repeat past the end of the code lengths", w.finish(), false, "", o.code});
    }
  }
  return cases;
}

TEST(InflateCrafted, DecodesOrRejectsAsSpecified) {
  for (const Case& c : craftedCases()) {
    // As they are, the streams are decoded near the end of the input, one
    // careful symbol at a time; with bytes behind them, by the fast loop.
    for (size_t padding : {0, 64}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << padding << " bytes behind");
      Bytes stream = c.stream;
      stream.insert(stream.end(), padding, 0x5A);
      // inflateB gives only success and output; inflateC also gives the error code checked below.
      Result b = inflateB(stream);
      Result s = inflateC(stream);
      EXPECT_EQ(b.ok, c.ok);
      EXPECT_EQ(s.ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(text(b.out), c.expected);
        EXPECT_EQ(text(s.out), c.expected);
        EXPECT_EQ(s.code, InflateState2::kSuccess);
      } else {
        EXPECT_EQ(s.code, c.code);
        EXPECT_TRUE(b.out.empty());  // nothing reached a whole window
      }
    }
  }
}

TEST(InflateCrafted, EveryTruncationFails) {
  // Every block type, so that the input ends at every kind of place.
  DynamicBlock d;
  d.litLen = smallLitLen(258);
  d.litLen['b'] = 0;
  // Distance lengths 1, 2, 2 form a complete code; the stored block comes through the BitWriter
  // overload because the dynamic block ends mid-byte.
  d.dist = {1, 2, 2};
  BitWriter w;
  d.writeHeader(w, false);
  d.lit(w, 'a');
  d.match(w, 3, 1);
  d.lit(w, 256);
  storedBlock(w, {'s', 't'}, false);
  w.bits(1, 1);
  w.bits(1, 2);
  fixedSymbol(w, 'z');
  fixedMatch(w, 10, 3);
  fixedSymbol(w, 256);
  Bytes s = w.finish();
  Result whole = inflateB(s);
  ASSERT_TRUE(whole.ok);
  // "a" plus a copy of 3 at distance 1 gives "aaaa", the stored block adds "st", then 'z' and 10
  // bytes at distance 3 repeat "stz" to "stzstzstzs".
  ASSERT_EQ(text(whole.out), "aaaastzstzstzstzs");
  const std::vector<int> endedCodes = {1,  2,  4,  6,  7,  8,  9,  11, 13, 14, 16, 18, 21,
                                       23, 26, 27, 29, 31, 32, 35, 38, 39, 41, 43, 44};
  // Every proper prefix, from 1 byte to one short of the whole, must fail in both entry points,
  // and inflateC's code must be one of the listed ones.
  for (size_t n = 1; n < s.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes prefix(s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(inflateB(prefix).ok);
    Result c = inflateC(prefix);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(std::find(endedCodes.begin(), endedCodes.end(), c.code), endedCodes.end()) << c.code;
  }
}

TEST(InflateCrafted, LogsTheErrorAndWhere) {
  Bytes s = storedBlock({'a', 'b'}, true);
  s[3] ^= 1;
  InflateState2 st;
  VectorSink sink;
  st.setSink(&sink);
  Logger log;
  EXPECT_FALSE(st.inflateDataB(s.data(), static_cast<uint32_t>(s.size()), log, false));
  StringBuffer rendered;
  log.toText(rendered);
  std::string t = rendered.getString();
  EXPECT_NE(t.find("Stored block length does not match its complement."), std::string::npos) << t;
  // The expected offset, 5, is the size of the header byte, LEN and NLEN together.
  EXPECT_NE(t.find("inputOffset: 5"), std::string::npos) << t;
}

TEST(InflateCrafted, EmptyInput) {
  Result b = inflateB({});
  // Empty input succeeds in inflateB with no writes, while inflateC fails with code 1.
  EXPECT_TRUE(b.ok);
  EXPECT_TRUE(b.writes.empty());
  Result c = inflateC({});
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.code, 1);
}

TEST(InflateCrafted, BytesAfterTheLastBlockAreIgnoredAndCounted) {
  Bytes s = fixedLiterals("abc");  // 34 bits: 5 bytes, the cursor unit at byte 4
  ASSERT_EQ(s.size(), 5u);
  s.insert(s.end(), 10, 0xEE);
  Result b = inflateB(s);
  Result c = inflateC(s);
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(text(b.out), "abc");
  EXPECT_EQ(text(c.out), "abc");
  // The 15 bytes from byte 4, where the last block ends, to the end of the input are 11 bytes: the
  // partly used byte and the 10 bytes of padding.
  EXPECT_EQ(c.overrun, 11u);
}

TEST(InflateWindows, WholeWindowsReachTheSink) {
  struct Size {
    size_t n;
    std::vector<uint32_t> writes;
  } sizes[] = {
      {1, {1}},
      {32767, {32767}},
      {32768, {32768}},
      {32769, {32768, 1}},
      {5 * 32768 + 7, {32768, 32768, 32768, 32768, 32768, 7}},
  };
  for (const Size& sz : sizes) {
    SCOPED_TRACE(sz.n);
    Bytes data(sz.n);
    for (size_t i = 0; i < sz.n; ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 300);
    Bytes s;
    // LEN has 16 bits, so the data is cut into stored blocks of at most 65535 bytes, only the last
    // one final.
    for (size_t at = 0; at < sz.n; at += 65535) {
      size_t k = std::min<size_t>(65535, sz.n - at);
      s = concat(s, storedBlock(Bytes(data.begin() + static_cast<ptrdiff_t>(at),
                                      data.begin() + static_cast<ptrdiff_t>(at + k)),
                                at + k == sz.n));
    }
    for (const Result& r : {inflateB(s), inflateC(s)}) {
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.out, data);
      // Writes come in 32768-byte windows with the remainder last: 32769 bytes give 32768, then 1.
      EXPECT_EQ(r.writes, sz.writes);
    }
  }
}

TEST(InflateWindows, MatchesAcrossWindowEdgesAndSlides) {
  // 'x' then 'y' and long matches at distance 2 and 32768: the copies cross
  // every window edge and the buffer's slides.
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  std::string expected;
  fixedSymbol(w, 'x');
  fixedSymbol(w, 'y');
  expected = "xy";
  // Matches at distance 2 repeat "xy" until one whole window exists, so distance 32768 is valid
  // below.
  while (expected.size() < 32768) {
    fixedMatch(w, 258, 2);
    for (int i = 0; i < 258; ++i) expected += expected[expected.size() - 2];
  }
  for (int i = 0; i < 1000; ++i) {
    fixedSymbol(w, 'a' + i % 26);
    expected += static_cast<char>('a' + i % 26);
    // Lengths run from 3 to 3 + 255 = 258, the full range of match lengths.
    unsigned len = 3 + static_cast<unsigned>(i * 37) % 256;
    fixedMatch(w, len, 32768);
    for (unsigned k = 0; k < len; ++k) expected += expected[expected.size() - 32768];
  }
  fixedSymbol(w, 256);
  Bytes s = w.finish();
  for (const Result& r : {inflateB(s), inflateC(s)}) {
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(text(r.out), expected);
    // Every write but the last must be a whole window, even with copies crossing the window edges.
    for (size_t i = 0; i + 1 < r.writes.size(); ++i) EXPECT_EQ(r.writes[i], 32768u);
  }
}

TEST(InflateSink, RefusedFlushes) {
  Bytes big(40000, 'q');
  BitWriter fixedCopy;
  fixedCopy.bits(1, 1);
  fixedCopy.bits(1, 2);
  fixedSymbol(fixedCopy, 'x');
  // 200 copies of 258 at distance 1 give 51601 bytes, more than one window, so a flush falls
  // inside the copy.
  for (int i = 0; i < 200; ++i) fixedMatch(fixedCopy, 258, 1);
  fixedSymbol(fixedCopy, 256);
  DynamicBlock d;
  d.litLen.assign(286, 0);
  d.litLen['a'] = 1;
  d.litLen[256] = 2;
  d.litLen[285] = 2;  // length 258
  d.dist = {1};
  BitWriter dynamicCopy;
  d.writeHeader(dynamicCopy, true);
  d.lit(dynamicCopy, 'a');
  for (int i = 0; i < 200; ++i) d.match(dynamicCopy, 258, 1);
  d.lit(dynamicCopy, 256);
  struct Refusal {
    const char* name;
    Bytes stream;
    uint32_t space;
    int refuseFrom;
    int code;
  } refusals[] = {
      {"in stored data", storedBlock(big, true), 999999999, 0, 22},
      {"a window granted short", storedBlock(big, true), 32767, 1 << 30, 22},
      {"at the end", fixedLiterals("abc"), 999999999, 0, 47},
      {"after a literal", concat(storedBlock(Bytes(32767, 'p'), false), fixedLiterals("zz")),
       999999999, 0, 24},
      {"during a fixed-block copy", fixedCopy.finish(), 999999999, 0, 34},
      {"during a dynamic-block copy", dynamicCopy.finish(), 999999999, 0, 0},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    for (bool streaming : {false, true}) {
      InflateState2 st;
      VectorSink sink;
      sink.space = r.space;
      sink.refuseFrom = r.refuseFrom;
      st.setSink(&sink);
      LogNull log;
      if (!streaming) {
        EXPECT_FALSE(
            st.inflateDataB(r.stream.data(), static_cast<uint32_t>(r.stream.size()), log, false));
      } else {
        MemoryDataSource source;
        source.setData(r.stream.data(), static_cast<uint32_t>(r.stream.size()), false);
        // The input buffer inflateDataC reads the source through, of the size InflateState2
        // defines.
        std::vector<unsigned char> buffer(InflateState2::kInputBufferSize);
        int code = -1, marker = 0;
        uint32_t overrun = 0;
        EXPECT_FALSE(
            st.inflateDataC(&source, buffer.data(), nullptr, 0, code, marker, overrun, log, false));
        EXPECT_EQ(code, r.code);
      }
      // In every refusal, in both modes, nothing may reach the sink's data.
      EXPECT_TRUE(sink.data.empty());
    }
  }
}

// Asks to abort at the first progress report, while abortCheck never does.
class AbortAtFirstReport : public ProgressEvents {
 public:
  void percentDone(int, bool& abort) override { abort = true; }
  void abortCheck(bool& abort) override { abort = false; }
};

TEST(InflateSink, AbortAfterAFlush) {
  Bytes data(70000, 'r');
  Bytes s = concat(storedBlock(Bytes(data.begin(), data.begin() + 40000), false),
                   storedBlock(Bytes(data.begin() + 40000, data.end()), true));
  AbortAtFirstReport events;
  ProgressMonitor monitor(&events);
  monitor.begin(100);
  VectorSink sink;
  sink.setProgressMonitor(&monitor);
  InflateState2 st;
  st.setSink(&sink);
  MemoryDataSource source;
  source.setData(s.data(), static_cast<uint32_t>(s.size()), false);
  std::vector<unsigned char> buffer(InflateState2::kInputBufferSize);
  LogNull log;
  int code = 0, marker = 0;
  uint32_t overrun = 0;
  // The flag is looked at after each flush: the first window still goes out.
  bool abort = false;
  // Half of the monitor's 100 units triggers a report, so the monitor is aborted before decoding
  // starts.
  monitor.consumed(50, abort);
  ASSERT_TRUE(monitor.aborted());
  EXPECT_FALSE(
      st.inflateDataC(&source, buffer.data(), nullptr, 0, code, marker, overrun, log, false));
  EXPECT_EQ(code, InflateState2::kAborted);
  // 70000 bytes in stored blocks of 40000 and 30000, yet only the first 32768-byte window is
  // written before the abort ends decoding.
  EXPECT_EQ(sink.writes, std::vector<uint32_t>{32768});
}

}  // namespace
