/*
 * Keeps one text in up to three forms: UTF-16LE ending in a two-byte NUL, the system ANSI code
 * page, and UTF-8, each with a validity flag. Setters and edits write one form and mark the others
 * stale through onlyUtf8 or onlyUtf16. Getters call a produce method, which converts from a valid
 * form only when its own form is stale. ansiStatus_ records whether the ANSI form holds every
 * character; isAnsiExact works this out on demand, and appendAnsi switches to UTF-16 when it is
 * lossy. The empty text has all three forms valid, with only the terminator in utf16_.
 */
#include "encoding/x_string.h"

#include <cstring>

#include "encoding/encoding_convert.h"
#include "platform/platform.h"

namespace {

// The Windows code-page numbers of UTF-16LE and UTF-8, passed to EncodingConvert like any ANSI
// page.
const int kUtf16Le = 1200;
const int kUtf8 = 65001;

bool startsWithMark(const void* bytes, int n) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // n is checked first, so input shorter than the mark is never read past its end.
  return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// A UTF-8 argument without its byte-order mark.
const char* withoutMark(const char* s) {
  // A null argument comes back as null; callers that need a string map it themselves.
  if (s != nullptr && startsWithMark(s, static_cast<int>(std::strlen(s)))) return s + 3;
  return s;
}

// Read again on each call, so every conversion uses the current system page.
int ansiCodePage() { return static_cast<int>(platform::ansiCodePage()); }

// Replaces sb's content with the bytes of db.
void setFromBytes(StringBuffer& sb, const DataBuffer& db) {
  sb.clear();
  sb.appendN(db.getData(), static_cast<int>(db.getSize()));
}

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code unit i of a UTF-16LE buffer.
uint16_t unitAt(const DataBuffer& db, uint32_t i) {
  // i may equal the unit count, since the terminator is still there to read.
  const unsigned char* p = db.getData() + 2 * i;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Counts units up to the first zero, so text must be NUL-terminated.
uint32_t utf16Length(const uint16_t* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

XString::XString() : ansiStatus_(kAnsiUnknown), utf16Valid_(1), ansiValid_(1), utf8Valid_(1) {
  utf16_.append("\0\0", 2);
}

// Delegating first gives the buffers their empty state before copyFrom overwrites them.
XString::XString(const XString& other) : XString() { copyFrom(other); }

XString& XString::operator=(const XString& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

XString::~XString() = default;

// ---- Forms -----------------------------------------------------------------

uint32_t XString::utf16Units() const {
  uint32_t size = utf16_.getSize();
  // The size without the terminator, halved: 8 bytes give 3 units. Below 2 bytes, for example
  // after a failed allocation, the count is 0.
  return size >= 2 ? (size - 2) / 2 : 0;
}

// UTF-8 is preferred as the source, then ANSI. Failures of the conversion are not reported here;
// whatever it appended gets the terminator.
void XString::produceUtf16() {
  if (utf16Valid_) return;
  utf16_.clear();
  EncodingConvert convert;
  if (utf8Valid_) {
    convert.convertUnmarked(kUtf8, kUtf16Le,
                            reinterpret_cast<const unsigned char*>(utf8_.getString()),
                            static_cast<uint32_t>(utf8_.getSize()), utf16_);
  } else if (ansiValid_) {
    convert.convertUnmarked(ansiCodePage(), kUtf16Le,
                            reinterpret_cast<const unsigned char*>(ansi_.getString()),
                            static_cast<uint32_t>(ansi_.getSize()), utf16_);
  } else {
    // With no valid form left, the text becomes empty rather than stale.
    clear();
    return;
  }
  utf16_.append("\0\0", 2);
  utf16Valid_ = 1;
}

void XString::produceAnsi() {
  if (ansiValid_) return;
  DataBuffer bytes;
  bool exact = true;
  EncodingConvert convert;
  if (utf8Valid_) {
    exact = convert.convertUnmarked(kUtf8, ansiCodePage(),
                                    reinterpret_cast<const unsigned char*>(utf8_.getString()),
                                    static_cast<uint32_t>(utf8_.getSize()), bytes);
  } else if (utf16Valid_) {
    uint32_t units = utf16Units();
    if (units > 0) {
      // 2 * units leaves the terminator out of the conversion. An empty text converts nothing and
      // counts as exact.
      exact = convert.convertUnmarked(kUtf16Le, ansiCodePage(), utf16_.getData(), 2 * units, bytes);
    }
  } else {
    clear();
    return;
  }
  setFromBytes(ansi_, bytes);
  ansiValid_ = 1;
  ansiStatus_ = exact ? kAnsiExact : kAnsiLossy;
}

void XString::produceUtf8() {
  if (utf8Valid_) return;
  DataBuffer bytes;
  EncodingConvert convert;
  // This is the only producer that prefers ANSI as its source.
  if (ansiValid_) {
    uint32_t n = static_cast<uint32_t>(ansi_.getSize());
    // Reserves room ahead, for example 64 + 4 + 4 = 72 bytes for 64 ANSI bytes.
    bytes.ensureCapacity(n + n / 16 + 4);
    convert.convertUnmarked(ansiCodePage(), kUtf8,
                            reinterpret_cast<const unsigned char*>(ansi_.getString()), n, bytes);
  } else if (utf16Valid_) {
    uint32_t units = utf16Units();
    if (units > 0) convert.convertUnmarked(kUtf16Le, kUtf8, utf16_.getData(), 2 * units, bytes);
  } else {
    clear();
    return;
  }
  setFromBytes(utf8_, bytes);
  utf8Valid_ = 1;
}

void XString::onlyUtf8() {
  utf8Valid_ = 1;
  utf16Valid_ = 0;
  ansiValid_ = 0;
  // The text has changed, so any earlier exactness finding no longer applies.
  ansiStatus_ = kAnsiUnknown;
}

void XString::onlyUtf16() {
  utf16Valid_ = 1;
  utf8Valid_ = 0;
  ansiValid_ = 0;
  ansiStatus_ = kAnsiUnknown;
}

// ---- Setting ---------------------------------------------------------------

void XString::clear() {
  utf16_.clear();
  utf16_.append("\0\0", 2);
  ansi_.clear();
  utf8_.clear();
  utf16Valid_ = ansiValid_ = utf8Valid_ = 1;
  ansiStatus_ = kAnsiUnknown;
}

bool XString::setFromAnsi(const char* text) {
  if (text == nullptr || *text == '\0') {
    clear();
    return true;
  }
  bool ok = ansi_.setString(text);
  ansiValid_ = 1;
  utf16Valid_ = utf8Valid_ = 0;
  // Text set as ANSI is exact by definition, since the ANSI form is the text.
  ansiStatus_ = kAnsiExact;
  return ok;
}

bool XString::setFromUtf8(const char* text) {
  if (text == nullptr) {
    clear();
    return true;
  }
  return setFromUtf8N(text, static_cast<int>(std::strlen(text)));
}

bool XString::setFromUtf8N(const void* bytes, int n) {
  if (bytes == nullptr || n <= 0) {
    clear();
    return true;
  }
  const char* p = static_cast<const char*>(bytes);
  // A mark is dropped, and input made of nothing but the mark leaves the text empty.
  if (startsWithMark(p, n)) {
    p += 3;
    n -= 3;
  }
  if (n == 0) {
    clear();
    return true;
  }
  utf8_.clear();
  bool ok = utf8_.appendN(p, n);
  onlyUtf8();
  return ok;
}

bool XString::setFromUtf16(const uint16_t* text) {
  if (text == nullptr || *text == 0) {
    clear();
    return true;
  }
  utf16_.clear();
  // Copies the units together with their terminator.
  bool ok = utf16_.append(text, 2 * (utf16Length(text) + 1));
  onlyUtf16();
  return ok;
}

void XString::copyFrom(const XString& other) {
  if (this == &other) return;
  utf16_ = other.utf16_;
  ansi_.setSb(other.ansi_);
  utf8_.setSb(other.utf8_);
  // Copying the flags and the status lets the copy share the original's stale forms and cached
  // findings.
  utf16Valid_ = other.utf16Valid_;
  ansiValid_ = other.ansiValid_;
  utf8Valid_ = other.utf8Valid_;
  ansiStatus_ = other.ansiStatus_;
}

// ---- Reading ---------------------------------------------------------------

const char* XString::getAnsi() {
  produceAnsi();
  return ansi_.getString();
}

const char* XString::getUtf8() {
  produceUtf8();
  return utf8_.getString();
}

const uint16_t* XString::getUtf16() {
  produceUtf16();
  if (utf16_.getSize() < 2) utf16_.append("\0\0", 2);  // after a failed allocation
  // The block comes from the allocator, so it is aligned for 16-bit units.
  return reinterpret_cast<const uint16_t*>(utf16_.getData());
}

int XString::getLength() {
  // The unit depends on the state: bytes of the ANSI form when it is valid, UTF-16 units
  // otherwise.
  if (ansiValid_) return ansi_.getSize();
  produceUtf16();
  return static_cast<int>(utf16Units());
}

// A cached status answers at once. Otherwise UTF-16 is converted, falling back to UTF-8. An exact
// result is kept as the ANSI form. A lossy one is discarded and marked invalid, so no later
// conversion takes it for the text.
bool XString::isAnsiExact() {
  if (ansiStatus_ == kAnsiExact) return true;
  if (ansiStatus_ == kAnsiLossy) return false;
  DataBuffer bytes;
  bool exact = true;
  EncodingConvert convert;
  if (utf16Valid_) {
    uint32_t units = utf16Units();
    if (units > 0) {
      exact = convert.convertUnmarked(kUtf16Le, ansiCodePage(), utf16_.getData(), 2 * units, bytes);
    }
  } else if (utf8Valid_) {
    exact = convert.convertUnmarked(kUtf8, ansiCodePage(),
                                    reinterpret_cast<const unsigned char*>(utf8_.getString()),
                                    static_cast<uint32_t>(utf8_.getSize()), bytes);
  } else {
    return true;  // only the ANSI form: it is the text
  }
  if (exact) {
    setFromBytes(ansi_, bytes);
    ansiValid_ = 1;
    ansiStatus_ = kAnsiExact;
    return true;
  }
  ansi_.clear();
  ansiValid_ = 0;
  ansiStatus_ = kAnsiLossy;
  return false;
}

// ---- Appending ---------------------------------------------------------------

bool XString::appendAnsi(const char* text) {
  if (!isAnsiExact()) {
    // The ANSI form has lost characters: appending to it would make the
    // loss part of the text. Append in UTF-16 instead.
    DataBuffer units;
    EncodingConvert convert;
    if (text != nullptr) {
      convert.convertUnmarked(ansiCodePage(), kUtf16Le,
                              reinterpret_cast<const unsigned char*>(text),
                              static_cast<uint32_t>(std::strlen(text)), units);
    }
    produceUtf16();
    // The terminator is removed so the new units follow the text directly, and it is appended
    // again after them.
    utf16_.shortenBy(2);
    bool ok = utf16_.appendDataBuffer(units) && utf16_.append("\0\0", 2);
    onlyUtf16();
    return ok;
  }
  // This runs only after isAnsiExact succeeded, so the produced ANSI form is the whole text and
  // the append loses nothing.
  produceAnsi();
  bool ok = ansi_.append(text);
  ansiValid_ = 1;
  utf16Valid_ = utf8Valid_ = 0;
  ansiStatus_ = kAnsiExact;  // the text is now its ANSI form
  return ok;
}

bool XString::appendUtf8(const char* text) {
  if (text == nullptr) return appendUtf8N(nullptr, 0);
  return appendUtf8N(text, static_cast<int>(std::strlen(text)));
}

bool XString::appendUtf8N(const void* bytes, int n) {
  produceUtf8();
  const char* p = static_cast<const char*>(bytes);
  // Only the appended piece is stripped of a mark. A null or empty piece appends nothing, yet the
  // other forms are still dropped.
  if (p != nullptr && startsWithMark(p, n)) {
    p += 3;
    n -= 3;
  }
  bool ok = p == nullptr || n <= 0 || utf8_.appendN(p, n);
  onlyUtf8();
  return ok;
}

bool XString::appendUtf16(const uint16_t* text) {
  produceUtf16();
  utf16_.shortenBy(2);
  bool ok = utf16_.appendUtf16z(text);
  onlyUtf16();
  return ok;
}

bool XString::appendX(const XString& other) {
  // A self-append reads from a copy, because appending rewrites the very buffers it would read.
  if (&other == this) {
    XString copy(other);
    return appendX(copy);
  }
  // Uses the other text's forms in the order UTF-8, UTF-16, ANSI. Since other is const, it cannot
  // produce a form, and only an already-valid one is read.
  if (other.utf8Valid_) return appendUtf8N(other.utf8_.getString(), other.utf8_.getSize());
  if (other.utf16Valid_) {
    return appendUtf16(reinterpret_cast<const uint16_t*>(other.utf16_.getData()));
  }
  return appendAnsi(other.ansi_.getString());
}

// ---- UTF-8 queries and edits ---------------------------------------------------

bool XString::beginsWithUtf8(const char* s) {
  produceUtf8();
  return utf8_.beginsWith(withoutMark(s));
}

bool XString::endsWithUtf8(const char* s) {
  produceUtf8();
  return utf8_.endsWith(withoutMark(s));
}

bool XString::containsUtf8(const char* s) {
  produceUtf8();
  return utf8_.contains(withoutMark(s));
}

// strstr gives a byte offset, which is turned into UTF-16 units by converting the prefix. For C3
// A9 2F 78 ("é/x") and "/", the offset 2 becomes 1. A null search string acts as "" and yields 0.
int XString::indexOfUtf8(const char* s) {
  produceUtf8();
  s = withoutMark(s);
  if (s == nullptr) s = "";
  const char* text = utf8_.getString();
  const char* found = std::strstr(text, s);
  if (found == nullptr) return -1;
  // Count the prefix the way the UTF-16 form would hold it.
  DataBuffer prefix;
  EncodingConvert convert;
  convert.convertUnmarked(kUtf8, kUtf16Le, reinterpret_cast<const unsigned char*>(text),
                          static_cast<uint32_t>(found - text), prefix);
  return static_cast<int>(prefix.getSize() / 2);
}

void XString::trim() {
  produceUtf8();
  utf8_.trim();
  onlyUtf8();
}

bool XString::replaceFirstUtf8(const char* find, const char* repl) {
  produceUtf8();
  if (!utf8_.replaceFirst(withoutMark(find), withoutMark(repl))) return false;
  onlyUtf8();
  return true;
}

// ---- Other operations ---------------------------------------------------------

bool XString::equalsAnsi(const char* text) {
  produceAnsi();
  bool equal = ansi_.equals(text);
  // A lossy ANSI form is withdrawn after the comparison, so produceUtf8 or getLength cannot later
  // use it in place of the text.
  if (ansiStatus_ == kAnsiLossy) ansiValid_ = 0;
  return equal;
}

void XString::shortenBy(int n) {
  produceUtf16();
  uint32_t units = utf16Units();
  // A non-positive n leaves the text as it is, but keeps only its UTF-16 form.
  if (n <= 0) {
    onlyUtf16();
    return;
  }
  uint32_t keep = static_cast<uint32_t>(n) >= units ? 0 : units - static_cast<uint32_t>(n);
  // A character beyond U+FFFF is two units: a cut between them takes the
  // first one too rather than leave half a character behind.
  if (keep > 0 && isHighSurrogate(unitAt(utf16_, keep - 1)) &&
      isLowSurrogate(unitAt(utf16_, keep))) {
    // Example: 61 D83D DE00 with n = 1 gives keep 2. That cut splits the pair, so keep becomes 1
    // and the result is "a".
    --keep;
  }
  if (keep == 0) {
    clear();
    return;
  }
  // Removes the cut units together with the old terminator before a new one is added.
  utf16_.shortenBy(2 * (units - keep) + 2);
  utf16_.append("\0\0", 2);
  onlyUtf16();
}

void XString::toLowerCase() {
  produceUtf16();
  utf16_.toLowerCaseU16();
  onlyUtf16();
}

void XString::replaceChar(char a, char b) {
  produceUtf16();
  char pair[2] = {a, b};
  DataBuffer units;
  EncodingConvert convert;
  // Both bytes are converted together. Only when they yield exactly two units (4 bytes) is any
  // unit replaced; otherwise the text is left unchanged, though only its UTF-16 form is kept.
  convert.convertUnmarked(ansiCodePage(), kUtf16Le, reinterpret_cast<const unsigned char*>(pair), 2,
                          units);
  if (units.getSize() == 4) {
    const unsigned char* u = units.getData();
    utf16_.replaceU16(static_cast<uint16_t>(u[0] | u[1] << 8), static_cast<uint16_t>(u[2] | u[3] << 8));
  }
  onlyUtf16();
}
