/*
 * Implements the growable NUL-terminated byte string, whose data_ always points either to a block
 * from tavlinAlloc or to the shared one-byte g_emptyString with capacity 1, so a terminator can
 * always be written at data_[length_]. Growth goes from grow into newBlock, which allocates a
 * larger block, copies the bytes to keep, frees the old block and may widen growStep_. replaceAll
 * and expandEnvironmentVariables instead build their result in a temporary StringBuffer and
 * exchange blocks with swapBlock, so a failure leaves the text untouched. Text that may lie inside
 * the block being replaced is copied first (OverlapCopy) or found again by its offset (appendN).
 * takeDataBuffer, as a friend of DataBuffer, adopts that buffer's block directly.
 */
#include "core/string_buffer.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "core/data_buffer.h"
#include "core/ext_ptr_array.h"
#include "core/tavlin_alloc.h"
#include "platform/platform.h"

namespace {

// marker_ holds this value while the object is alive; check compares against it and the destructor
// overwrites it with 0.
constexpr uint8_t kMarker = 0xAA;
constexpr int kDefaultCapacity = 202;
constexpr int kDefaultStep = 200;
// newBlock stops widening growStep_ once it reaches this value.
constexpr int kMaxStep = 500000;

// The text of every StringBuffer whose block could not be obtained. It is
// never released and never written except for its terminator, which stays 0.
char g_emptyString[1] = {0};

// Only these four bytes are stripped by trim; vertical tab and form feed stay.
bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII-only upper-casing; any byte outside 'a'..'z' comes back unchanged.
char foldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

size_t safeLength(const char* s) { return s ? std::strlen(s) : 0; }

// A private copy of a text that lies inside a block about to be replaced or
// moved. `ptr` is the original when no copy was needed; null when a copy was
// needed but could not be made.
class OverlapCopy {
 public:
  // A copy is made only when s starts inside [blockBegin, blockEnd); the extra byte holds a
  // terminator. ptr is null when the copy was needed but tavlinAlloc failed, which callers test.
  OverlapCopy(const char* s, size_t n, const char* blockBegin, const char* blockEnd) : ptr(s) {
    if (s && s >= blockBegin && s < blockEnd) {
      copy_ = static_cast<char*>(tavlinAlloc(n + 1));
      if (copy_) {
        std::memcpy(copy_, s, n);
        copy_[n] = 0;
      }
      ptr = copy_;
    }
  }
  ~OverlapCopy() { tavlinFree(copy_); }
  OverlapCopy(const OverlapCopy&) = delete;
  OverlapCopy& operator=(const OverlapCopy&) = delete;

  const char* ptr;

 private:
  char* copy_ = nullptr;
};

}  // namespace

// ---- Construction ----------------------------------------------------------

StringBuffer::StringBuffer()
    : marker_(kMarker), data_(g_emptyString), capacity_(1), length_(0), growStep_(kDefaultCapacity) {
  // When the allocation fails the buffer stays on g_emptyString with capacity 1, and growStep_ is
  // still 202.
  if (char* p = static_cast<char*>(tavlinAlloc(kDefaultCapacity))) {
    p[0] = 0;
    data_ = p;
    capacity_ = kDefaultCapacity;
  }
}

StringBuffer::StringBuffer(const char* s) : StringBuffer(s, static_cast<int>(safeLength(s)), kDefaultStep) {}

StringBuffer::StringBuffer(const void* bytes, int n, int growStep)
    : marker_(kMarker), data_(g_emptyString), capacity_(1), length_(0),
      growStep_(growStep > 0 ? growStep : kDefaultStep) {
  // Null or a negative count is taken as zero bytes, which still allocates a one-byte block.
  if (!bytes || n < 0) n = 0;
  // A capacity of n + 1 would not fit in an int, so the buffer keeps the static empty string.
  if (n == INT_MAX) return;  // no room for the terminator
  // For n = 5 this makes a 6-byte block: bytes 0..4 are copied, p[5] = 0, capacity 6, length 5.
  if (char* p = static_cast<char*>(tavlinAlloc(static_cast<size_t>(n) + 1))) {
    if (n) std::memcpy(p, bytes, static_cast<size_t>(n));
    p[n] = 0;
    data_ = p;
    capacity_ = n + 1;
    length_ = n;
  }
}

// The same value serves as capacity and grow step; a capacity of 0 or less gives 200 for both.
StringBuffer::StringBuffer(WithCapacity c)
    : marker_(kMarker), data_(g_emptyString), capacity_(1), length_(0),
      growStep_(c.capacity > 0 ? c.capacity : kDefaultStep) {
  const int cap = c.capacity > 0 ? c.capacity : kDefaultStep;
  if (char* p = static_cast<char*>(tavlinAlloc(static_cast<size_t>(cap)))) {
    p[0] = 0;
    data_ = p;
    capacity_ = cap;
  }
}

// The comma expression runs other.check() before other.data_ is read. length_ bytes are copied, so
// bytes after an embedded NUL come along.
StringBuffer::StringBuffer(const StringBuffer& other)
    : StringBuffer((other.check(), other.data_), other.length_, kDefaultStep) {}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
  setSb(other);
  return *this;
}

StringBuffer::~StringBuffer() {
  check();
  // releaseData frees the block, unless it is the static empty string, before the marker is
  // cleared.
  releaseData();
  // A volatile store: the compiler may not drop it as a write to an object
  // whose lifetime ends, so a later use of this memory sees the dead marker.
  *static_cast<volatile uint8_t*>(&marker_) = 0;
}

// ---- Internals -------------------------------------------------------------

void StringBuffer::check() const {
  if (marker_ != kMarker) tavlinFatal("StringBuffer used after destruction or before construction");
}

// The static empty string is never freed. Resetting to capacity 1 and length 0 keeps data_[0] a
// writable terminator.
void StringBuffer::releaseData() {
  if (data_ != g_emptyString) tavlinFree(data_);
  data_ = g_emptyString;
  capacity_ = 1;
  length_ = 0;
}

// Stops at the first NUL, so it can be smaller than length_ after appendN stored NULs.
int StringBuffer::textLength() const { return static_cast<int>(std::strlen(data_)); }

// For example, with growStep_ 200 and need 300 the new capacity is 501, and with adjustStep the
// step becomes min(250, 500000) = 250. keep must not exceed the old length, because those bytes
// are copied from the old block before it is freed.
bool StringBuffer::newBlock(int64_t need, int keep, bool adjustStep) {
  // The text of `need` bytes and its terminator must fit in an int; the
  // grow step is only added while it still does.
  if (need < 0 || need >= INT_MAX) return false;
  // need is below INT_MAX, so even after clamping there is always a byte for the terminator.
  int64_t cap = need + growStep_ + 1;
  if (cap > INT_MAX) cap = INT_MAX;
  char* p = static_cast<char*>(tavlinAlloc(static_cast<size_t>(cap)));
  if (!p) return false;
  if (keep > 0) std::memcpy(p, data_, static_cast<size_t>(keep));
  // The terminator is written at once, so the buffer is a valid string even before the caller
  // fills the new room.
  p[keep] = 0;
  if (data_ != g_emptyString) tavlinFree(data_);
  data_ = p;
  capacity_ = static_cast<int>(cap);
  length_ = keep;
  // A step that has reached kMaxStep is never changed again, and callers passing adjustStep false
  // (prepend) keep the step as it is.
  if (adjustStep && growStep_ < kMaxStep) {
    growStep_ = capacity_ / 2 < kMaxStep ? capacity_ / 2 : kMaxStep;
  }
  return true;
}

// need < capacity means the text and its terminator fit. With length 10 and capacity 12, adding 1
// gives need 11 and returns true, while adding 2 gives need 12 and calls newBlock.
bool StringBuffer::grow(int added, bool adjustStep) {
  if (added < 0) return false;
  const int64_t need = static_cast<int64_t>(length_) + added;
  if (need < capacity_) return true;
  return newBlock(need, length_, adjustStep);
}

// A null or empty source only clears, and the capacity is kept.
bool StringBuffer::setBytes(const char* bytes, int n) {
  if (!bytes || n <= 0) {
    clear();
    return true;
  }
  // n < capacity_ leaves room for the terminator.
  if (n < capacity_) {
    // Fits: memmove also covers a source inside this block.
    std::memmove(data_, bytes, static_cast<size_t>(n));
  } else {
    // A source this long cannot lie inside the current block.
    if (!newBlock(n, 0, true)) return false;
    std::memcpy(data_, bytes, static_cast<size_t>(n));
  }
  length_ = n;
  data_[n] = 0;
  return true;
}

// Only the block, capacity and length change hands; marker_ and growStep_ stay with each object.
// The temporary's destructor later frees the old block.
void StringBuffer::swapBlock(StringBuffer& other) {
  char* d = data_;
  int c = capacity_;
  int l = length_;
  data_ = other.data_;
  capacity_ = other.capacity_;
  length_ = other.length_;
  other.data_ = d;
  other.capacity_ = c;
  other.length_ = l;
}

// ---- Access ----------------------------------------------------------------

const char* StringBuffer::getString() const {
  // Never null, because data_ always points at a block or at g_emptyString.
  check();
  return data_;
}

int StringBuffer::getSize() const {
  check();
  return length_;
}

int StringBuffer::getCapacity() const {
  check();
  return capacity_;
}

int StringBuffer::getGrowStep() const {
  check();
  return growStep_;
}

char StringBuffer::charAt(int i) const {
  check();
  // Indexed by length_, so this can return bytes stored after an embedded NUL.
  return (i >= 0 && i < length_) ? data_[i] : 0;
}

char StringBuffer::lastChar() const {
  check();
  return length_ > 0 ? data_[length_ - 1] : 0;
}

// ---- Replacing the content -------------------------------------------------

void StringBuffer::clear() {
  check();
  length_ = 0;
  // On the static empty string this writes 0 over the 0 it already holds.
  data_[0] = 0;
}

bool StringBuffer::setString(const char* s) {
  check();
  const size_t n = safeLength(s);
  // A length of INT_MAX or more leaves no room for the terminator in an int.
  if (n >= static_cast<size_t>(INT_MAX)) return false;
  return setBytes(s, static_cast<int>(n));
}

bool StringBuffer::setSb(const StringBuffer& other) {
  check();
  other.check();
  // Assigning a buffer to itself copies nothing.
  if (&other == this) return true;
  return setBytes(other.data_, other.length_);
}

// With db holding the six bytes "hello" plus NUL, the length becomes 5 and the capacity becomes
// db's capacity.
bool StringBuffer::takeDataBuffer(DataBuffer& db) {
  check();
  db.check();
  const uint32_t size = db.size_;
  // Zero or one byte only clears this buffer; db is left as it was.
  if (size < 2) {
    clear();
    return true;
  }
  // Without a NUL as the last byte, the adopted block would have no terminator at data_[length_].
  if (db.data_[size - 1] != 0) return false;
  // A borrowed db is then dropped with forget, so the lender keeps its memory; an owned db is only
  // cleared and keeps its block.
  if (db.borrowed_ || db.capacity_ > static_cast<uint32_t>(INT_MAX)) {
    // Memory this buffer may not release (or could not describe) is copied.
    if (size - 1 >= static_cast<uint32_t>(INT_MAX)) return false;
    if (!setBytes(reinterpret_cast<const char*>(db.data_), static_cast<int>(size - 1))) return false;
    if (db.borrowed_) db.forget();
    else db.clear();
    return true;
  }
  // This buffer's own block is freed before adopting. db.forget ensures db will not free the block
  // that this buffer now owns.
  releaseData();
  data_ = reinterpret_cast<char*>(db.data_);
  length_ = static_cast<int>(size - 1);
  capacity_ = static_cast<int>(db.capacity_);
  growStep_ = 1024;
  db.forget();
  return true;
}

// ---- Appending -------------------------------------------------------------

bool StringBuffer::append(const char* s) {
  check();
  const size_t n = safeLength(s);
  if (n >= static_cast<size_t>(INT_MAX)) return false;
  return appendN(s, static_cast<int>(n));
}

bool StringBuffer::appendN(const void* bytes, int n) {
  check();
  // Null or n <= 0 succeeds without any change.
  if (!bytes || n <= 0) return true;
  const char* src = static_cast<const char*>(bytes);
  // Appending a piece of this buffer's own text: find it again after growth.
  const bool inside = src >= data_ && src < data_ + capacity_;
  const ptrdiff_t offset = inside ? src - data_ : 0;
  if (!grow(n, true)) return false;
  if (inside) src = data_ + offset;
  // memmove because the source may lie in this same block.
  std::memmove(data_ + length_, src, static_cast<size_t>(n));
  length_ += n;
  data_[length_] = 0;
  return true;
}

bool StringBuffer::appendChar(char c) {
  check();
  // c may be 0; it is then stored as an embedded NUL and counted in the length.
  if (!grow(1, true)) return false;
  data_[length_++] = c;
  data_[length_] = 0;
  return true;
}

bool StringBuffer::appendCharN(char c, int n) {
  check();
  if (n <= 0) return true;
  if (!grow(n, true)) return false;
  std::memset(data_ + length_, static_cast<unsigned char>(c), static_cast<size_t>(n));
  length_ += n;
  data_[length_] = 0;
  return true;
}

bool StringBuffer::appendSb(const StringBuffer& other) {
  check();
  other.check();
  // Passing length_ copies any embedded NULs too; when other is this buffer, appendN's offset
  // logic handles the move.
  return appendN(other.data_, other.length_);
}

bool StringBuffer::appendDataBuffer(const DataBuffer& db) {
  check();
  const uint32_t n = db.getSize();
  if (n == 0) return true;
  // The count must fit in an int, like every length here.
  if (n >= static_cast<uint32_t>(INT_MAX)) return false;
  return appendN(db.getData(), static_cast<int>(n));
}

// Digits are collected least significant first and then reversed, so 305 gives "503" and then
// "305". Ten bytes hold UINT32_MAX, and the do-while writes "0" for 0.
bool StringBuffer::appendUnsigned(uint32_t u) {
  check();
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  char out[10];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return appendN(out, n);
}

// The bytes 0x01 0xAB 0xFF give "01AB FF": after the second byte a space is written, and the third
// byte ends the dump.
bool StringBuffer::appendHexDump(const unsigned char* bytes, int n) {
  check();
  if (!bytes || n <= 0) return true;
  static const char kHex[] = "0123456789ABCDEF";
  // Per byte: two digits, perhaps a space and a line feed.
  if (n > (INT_MAX - 1) / 4) return false;
  // At most four output bytes per input byte (two digits, a space, a line feed); the check above
  // keeps n * 4 within an int.
  if (!grow(n * 4, true)) return false;
  char* out = data_ + length_;
  for (int i = 0; i < n; ++i) {
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 0x0F];
    if ((i + 1) % 2 == 0) *out++ = ' ';
    if ((i + 1) % 16 == 0) *out++ = '\n';
  }
  // The output size per byte varies, so the length is taken from how far out advanced.
  length_ = static_cast<int>(out - data_);
  data_[length_] = 0;
  return true;
}

bool StringBuffer::appendWindowsError(uint32_t code) {
  check();
  // trim below runs over the whole buffer, not just the appended message, and it runs even when
  // the append failed.
  const std::string text = platform::systemErrorText(code);
  if (text.size() >= static_cast<size_t>(INT_MAX)) return false;
  const bool ok = appendN(text.data(), static_cast<int>(text.size()));
  trim();
  return ok;
}

bool StringBuffer::appendLastWindowsError() {
  check();
  return appendWindowsError(platform::lastError());
}

// The existing text is shifted over the area where s may lie, so s is copied first when it is
// inside the block; a null ptr means that copy failed.
bool StringBuffer::prepend(const char* s) {
  check();
  const size_t len = safeLength(s);
  if (len == 0) return true;
  if (len >= static_cast<size_t>(INT_MAX)) return false;
  const int n = static_cast<int>(len);
  OverlapCopy src(s, len, data_, data_ + capacity_);
  if (!src.ptr) return false;
  const int oldLength = length_;
  // >= because the terminator needs a byte too. newBlock keeps the old text and leaves the step
  // unchanged.
  if (static_cast<int64_t>(length_) + n >= capacity_) {
    if (!newBlock(static_cast<int64_t>(length_) + n, length_, false)) return false;
  }
  // The old text moves right by n, then the new text fills the gap: prepending "ab" to "cd" gives
  // "abcd".
  std::memmove(data_ + n, data_, static_cast<size_t>(oldLength));
  std::memcpy(data_, src.ptr, len);
  length_ = oldLength + n;
  data_[length_] = 0;
  return true;
}

// ---- Capacity --------------------------------------------------------------

bool StringBuffer::ensureCapacity(int n) {
  check();
  // A count of zero or less needs no room and succeeds.
  if (n <= 0) return true;
  return grow(n, true);
}

void StringBuffer::shrinkToFit() {
  check();
  // Skipped on the static empty string or when the slack is under 5 bytes: length 10 keeps
  // capacity 14, while capacity 15 shrinks to 11.
  if (data_ == g_emptyString || static_cast<int64_t>(length_) + 4 >= capacity_) return;
  char* p = static_cast<char*>(tavlinAlloc(static_cast<size_t>(length_) + 1));
  if (!p) return;  // the larger block serves as well
  std::memcpy(p, data_, static_cast<size_t>(length_) + 1);
  tavlinFree(data_);
  data_ = p;
  capacity_ = length_ + 1;
}

// ---- Editing in place ------------------------------------------------------

void StringBuffer::trim() {
  // The end is found first, so begin never passes it; a text of only white space becomes empty.
  check();
  int end = length_;
  while (end > 0 && isTrimSpace(data_[end - 1])) --end;
  int begin = 0;
  while (begin < end && isTrimSpace(data_[begin])) ++begin;
  if (begin > 0) std::memmove(data_, data_ + begin, static_cast<size_t>(end - begin));
  length_ = end - begin;
  data_[length_] = 0;
}

void StringBuffer::removeChar(char c) {
  check();
  removeCharFrom(c, 0);
}

// Compaction in place: out never passes i. Bytes before start are kept, so removing '-' from
// "a-b-c" starting at 2 gives "a-bc".
void StringBuffer::removeCharFrom(char c, int start) {
  check();
  if (start < 0) start = 0;
  if (start >= length_) return;
  int out = start;
  for (int i = start; i < length_; ++i) {
    if (data_[i] != c) data_[out++] = data_[i];
  }
  length_ = out;
  data_[length_] = 0;
}

void StringBuffer::removeRange(int start, int count) {
  check();
  // Writing count > length_ - start avoids the overflow that start + count could cause.
  if (start < 0 || count < 0 || start >= length_ || count > length_ - start) return;
  std::memmove(data_ + start, data_ + start + count, static_cast<size_t>(length_ - start - count));
  length_ -= count;
  data_[length_] = 0;
}

void StringBuffer::shortenBy(int n) {
  check();
  if (n <= 0) return;
  // A count at least as long as the text empties it.
  length_ = n >= length_ ? 0 : length_ - n;
  data_[length_] = 0;
}

void StringBuffer::replaceByte(char a, char b) {
  check();
  // Runs over length_, past any embedded NUL, and b may be 0.
  for (int i = 0; i < length_; ++i) {
    if (data_[i] == a) data_[i] = b;
  }
}

// replaceChar is defined with the multi-encoding string, in
// encoding/core_text_ops.cpp.

bool StringBuffer::replaceFirst(const char* find, const char* repl) {
  check();
  if (!find || !*find) return false;
  // strstr stops at the first NUL, so a match after an embedded NUL is not found, although tail
  // still counts those bytes.
  const char* hit = std::strstr(data_, find);
  if (!hit) return false;
  const size_t findLen = std::strlen(find);
  const size_t replLen = safeLength(repl);
  if (replLen >= static_cast<size_t>(INT_MAX)) return false;
  // grow may free the block and the memmoves may overwrite it, so a replacement inside the block
  // is copied first.
  OverlapCopy r(repl, replLen, data_, data_ + capacity_);
  if (replLen && !r.ptr) return false;
  const int pos = static_cast<int>(hit - data_);
  // For "abXcd" with find "X" and repl "123": pos 2 and tail 2, the buffer grows by 2, "cd" moves
  // to offset 5, and the result is "ab123cd" with length 7.
  const int tail = length_ - pos - static_cast<int>(findLen);
  if (replLen > findLen) {
    if (!grow(static_cast<int>(replLen - findLen), true)) return false;
  }
  // The tail must move before the replacement is written, or a longer replacement would overwrite
  // bytes that have not moved yet.
  std::memmove(data_ + pos + replLen, data_ + pos + findLen, static_cast<size_t>(tail));
  if (replLen) std::memcpy(data_ + pos, r.ptr, replLen);
  length_ = pos + static_cast<int>(replLen) + tail;
  data_[length_] = 0;
  return true;
}

// Returns -1 on allocation failure with the text unchanged, because the blocks are only exchanged
// at the end; result frees whichever block it holds.
int StringBuffer::replaceAllImpl(const char* find, const char* repl) {
  if (!find || !*find) return 0;
  if (!std::strstr(data_, find)) return 0;
  const size_t findLen = std::strlen(find);
  const size_t replLen = safeLength(repl);
  if (replLen >= static_cast<size_t>(INT_MAX)) return -1;
  // The result goes to a fresh block, so a replacement is never searched
  // again and repl may even point into the old text.
  StringBuffer result(WithCapacity{growStep_});
  // Still on the static empty string means the block could not be allocated.
  if (result.data_ == g_emptyString) return -1;
  // Matches are searched only up to the first NUL.
  const int searchEnd = textLength();
  int count = 0;
  int pos = 0;
  while (pos < searchEnd) {
    const char* hit = std::strstr(data_ + pos, find);
    if (!hit) break;
    const int at = static_cast<int>(hit - data_);
    if (!result.appendN(data_ + pos, at - pos)) return -1;
    if (!result.appendN(repl, static_cast<int>(replLen))) return -1;
    // Resuming after the match makes occurrences non-overlapping: "aaa" with find "aa" and repl
    // "b" gives "ba" and a count of 1.
    pos = at + static_cast<int>(findLen);
    ++count;
  }
  // The rest, including anything after an embedded NUL.
  if (!result.appendN(data_ + pos, length_ - pos)) return -1;
  // result now holds the old block and frees it on return; this buffer keeps its own growStep_.
  swapBlock(result);
  return count;
}

int StringBuffer::replaceAll(const char* find, const char* repl) {
  check();
  const int n = replaceAllImpl(find, repl);
  // An allocation failure is reported as 0 replacements.
  return n < 0 ? 0 : n;
}

void StringBuffer::keepNameChars() {
  check();
  int out = 0;
  for (int i = 0; i < length_; ++i) {
    const unsigned char c = static_cast<unsigned char>(data_[i]);
    // Bytes of 0x80 and above are all kept, so multi-byte sequences survive.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c >= 0x80 || c == '!' || c == '-' || c == '.' || c == ':' || c == '_';
    if (keep) data_[out++] = data_[i];
  }
  length_ = out;
  data_[length_] = 0;
}

void StringBuffer::toLowerCase() {
  check();
  for (int i = 0; i < length_; ++i) {
    const unsigned char c = static_cast<unsigned char>(data_[i]);
    // Bytes 0xC0-0xDF become 0xE0-0xFF one by one, whatever the text's encoding is.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) data_[i] = static_cast<char>(c + 0x20);
  }
}

bool StringBuffer::xmlEscape() {
  check();
  // The ampersand first, so the entities added afterwards stay as they are.
  static const char* const kPairs[][2] = {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}};
  for (const auto& p : kPairs) {
    // A failure partway keeps the replacements made so far.
    if (replaceAllImpl(p[0], p[1]) < 0) return false;
  }
  return true;
}

bool StringBuffer::expandEnvironmentVariables(int maxLength) {
  check();
  const int end = textLength();
  // Most texts name no variable: leave them without allocating anything.
  const char* first = static_cast<const char*>(std::memchr(data_, '%', static_cast<size_t>(end)));
  // Only two percent signs before the first NUL can form a pair.
  if (!first || !std::memchr(first + 1, '%', static_cast<size_t>(end - (first - data_) - 1))) return true;
  StringBuffer result(WithCapacity{length_ + 1});
  if (result.data_ == g_emptyString) return false;
  bool anyPair = false;
  int pos = 0;
  std::string value;
  // Percent signs are paired from left to right. In "a%X%b%c" X is replaced, and the third % finds
  // no partner, so "b%c" is copied as it stands.
  while (pos < end) {
    const char* open = static_cast<const char*>(std::memchr(data_ + pos, '%', static_cast<size_t>(end - pos)));
    if (!open) break;
    const int openAt = static_cast<int>(open - data_);
    const char* close =
        static_cast<const char*>(std::memchr(open + 1, '%', static_cast<size_t>(end - openAt - 1)));
    if (!close) break;  // a lone percent sign stays in the text
    const int closeAt = static_cast<int>(close - data_);
    anyPair = true;
    // The limit is checked before each piece is appended: first the literal text, then the value.
    if (openAt - pos > maxLength - result.length_) return false;
    if (!result.appendN(data_ + pos, openAt - pos)) return false;
    // "%%" has nothing between its signs, so both vanish and nothing is appended.
    if (closeAt > openAt + 1) {
      const std::string name(open + 1, close);
      // When the lookup fails nothing is appended; value is reused across iterations.
      if (platform::getEnvironmentVariableUtf8(name.c_str(), value)) {
        if (value.size() > static_cast<size_t>(maxLength - result.length_)) return false;
        if (!result.appendN(value.data(), static_cast<int>(value.size()))) return false;
      }
    }
    pos = closeAt + 1;
  }
  if (!anyPair) return true;
  // The rest runs up to length_, so bytes after an embedded NUL are kept.
  if (length_ - pos > maxLength - result.length_) return false;
  if (!result.appendN(data_ + pos, length_ - pos)) return false;
  swapBlock(result);
  return true;
}

// ---- Queries ---------------------------------------------------------------

bool StringBuffer::containsChar(char c) const {
  check();
  // strchr would match the terminator, so 0 is never reported as contained.
  if (c == 0) return false;
  return std::strchr(data_, c) != nullptr;
}

bool StringBuffer::contains(const char* s) const {
  check();
  if (!s || !*s) return true;
  return std::strstr(data_, s) != nullptr;
}

bool StringBuffer::containsNoCase(const char* s) const {
  check();
  // Unlike contains, an empty or null s is false here, and so is an empty text.
  if (!s || !*s || !data_[0]) return false;
  const size_t n = std::strlen(s);
  const size_t len = std::strlen(data_);
  // Checks every start from which n bytes remain: "Hello" contains "LL" at i = 2.
  for (size_t i = 0; i + n <= len; ++i) {
    size_t k = 0;
    while (k < n && foldUpper(data_[i + k]) == foldUpper(s[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

bool StringBuffer::beginsWith(const char* s) const {
  check();
  if (!s) return true;
  const size_t n = std::strlen(s);
  // An empty s compares zero bytes and matches.
  return std::strncmp(data_, s, n) == 0;
}

bool StringBuffer::endsWith(const char* s) const {
  check();
  if (!s) return true;
  const size_t n = std::strlen(s);
  const size_t len = std::strlen(data_);
  // The n <= len test runs first, so data_ + len - n never points before the block.
  return n <= len && std::memcmp(data_ + len - n, s, n) == 0;
}

bool StringBuffer::equals(const char* s) const {
  check();
  if (!s) return data_[0] == 0;
  return std::strcmp(data_, s) == 0;
}

bool StringBuffer::equalsSb(const StringBuffer& other) const {
  check();
  other.check();
  // Compares length_ bytes, so embedded NULs count here, unlike in equals.
  return length_ == other.length_ && std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool StringBuffer::equalsNoCase(const char* s) const {
  check();
  if (!s) return data_[0] == 0;
  const char* a = data_;
  while (*a && *s && foldUpper(*a) == foldUpper(*s)) {
    ++a;
    ++s;
  }
  // Equal only when both texts ended together.
  return *a == 0 && *s == 0;
}

bool StringBuffer::is7bit(int n) const {
  check();
  // n of 0 or less, or beyond the length, checks the whole text.
  const int end = (n <= 0 || n > length_) ? length_ : n;
  for (int i = 0; i < end; ++i) {
    if (static_cast<unsigned char>(data_[i]) & 0x80) return false;
  }
  return true;
}

int StringBuffer::toInt() const {
  check();
  const char* p = data_;
  // The white space "%d" skips.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  // Accumulated as a negative number, which reaches INT_MIN without
  // overflowing; saturates instead of wrapping.
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Digits stop being added once v falls below INT_MIN - 1, so v stays within int64 however many
    // digits follow. "3000000000" ends at -3000000000 and returns 2147483647.
    if (v >= static_cast<int64_t>(INT_MIN) - 1) v = v * 10 - (*p - '0');
  }
  if (negative) return v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return -v > INT_MAX ? INT_MAX : static_cast<int>(-v);
}

// ---- Tokenizing ------------------------------------------------------------

bool StringBuffer::split(ExtPtrArray& out, const char* separators, bool honourQuotes,
                         bool honourBackslash) const {
  check();
  const int end = textLength();
  if (end == 0) return true;
  // With no separators, strchr on "" matches no byte before the first NUL, so the whole text
  // becomes one token.
  const char* seps = separators ? separators : "";

  // nothrow new returns null instead of throwing; a token left on the static empty string also
  // counts as a failure.
  StringBuffer* token = new (std::nothrow) StringBuffer();
  if (!token || token->data_ == g_emptyString) {
    delete token;
    return false;
  }
  // When out.append reports failure, emit deletes the token, so the caller must not touch it
  // afterwards.
  auto emit = [&out](StringBuffer* t) {
    t->shrinkToFit();
    if (out.append(t)) return true;
    delete t;
    return false;
  };

  bool escaped = false;
  bool inQuotes = false;
  for (int i = 0; i < end; ++i) {
    const char c = data_[i];
    bool ok = true;
    // The escape test comes before the quote test, so \" does not toggle quoting. Quotes come
    // before separators, so with "," `a,"b,c"` splits into `a` and `"b,c"`.
    if (honourBackslash && escaped) {
      ok = token->appendChar(c);
      escaped = false;
    } else if (honourBackslash && c == '\\') {
      ok = token->appendChar(c);
      escaped = true;
    } else if (honourQuotes && c == '"') {
      ok = token->appendChar(c);
      inQuotes = !inQuotes;
    } else if (honourQuotes && inQuotes) {
      ok = token->appendChar(c);
    } else if (std::strchr(seps, c)) {
      // A fresh token follows every separator, so "a,,b" gives "a", "" and "b".
      if (!emit(token)) return false;
      token = new (std::nothrow) StringBuffer();
      if (!token || token->data_ == g_emptyString) {
        delete token;
        return false;
      }
    } else {
      ok = token->appendChar(c);
    }
    // The failed token is deleted; tokens already handed to out stay there.
    if (!ok) {
      delete token;
      return false;
    }
  }
  // The last token is added even when it is empty: "a," gives "a" and "".
  return emit(token);
}
