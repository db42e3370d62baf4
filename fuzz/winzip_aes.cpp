// Fuzz target: WinZip AES entry data.
//
// The input's header picks the key strength, the password length, the
// size of the pieces a source hands out and a change to make; the rest is
// the password followed by data. Two things are done with it:
//
//   - The data itself is taken as an entry (hostile: its verifier almost
//     never matches) and decrypted from memory and from a source; both
//     must reach the same verdict.
//   - The data is encrypted as plaintext, the entry is changed as the
//     header says (one bit flipped, cut short, one byte added, or left
//     alone), and decrypted both ways again. An unchanged entry must give
//     the plaintext back; a changed one must fail, as a wrong password
//     when the salt or verifier was hit and otherwise as an authentication
//     failure, with memory and source agreeing.
//
// A failed property aborts with a message.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "log/log_base.h"
#include "stream/data_source.h"
#include "stream/output.h"
#include "stream/winzip_aes.h"

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_winzip_aes: %s\n", what);
    std::abort();
  }
}

// Hands out at most `step` bytes per read.
class PieceSource : public DataSource {
 public:
  PieceSource(const Bytes& data, uint32_t step) : data_(data), step_(step) {}
  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase&) override {
    const size_t k = std::min<size_t>({data_.size() - pos_, size, step_});
    if (k != 0) std::memcpy(buffer, data_.data() + pos_, k);
    pos_ += k;
    numRead = static_cast<uint32_t>(k);
    return true;
  }
  bool endOfStream() override { return pos_ >= data_.size(); }

 private:
  const Bytes& data_;
  uint32_t step_;
  size_t pos_ = 0;
};

struct Verdict {
  bool ok = false;
  bool badPassword = false;
  bool badAuth = false;
  Bytes plain;
};

Verdict fromMemory(const Bytes& entry, const StringBuffer& password, int mode) {
  Verdict v;
  DataBuffer out;
  LogNull log;
  v.ok = WinZipAes::decryptMemory(entry.data(), static_cast<uint32_t>(entry.size()), password, mode, out, log,
                                  false, v.badPassword, v.badAuth);
  v.plain.assign(out.getData(), out.getData() + out.getSize());
  return v;
}

Verdict fromSource(const Bytes& entry, const StringBuffer& password, int mode, uint32_t step) {
  Verdict v;
  DataBuffer out;
  OutputDataBuffer output(&out);
  PieceSource source(entry, step);
  LogNull log;
  v.ok = WinZipAes::decryptSource(&source, password, mode, &output, log, false, v.badPassword, v.badAuth);
  v.plain.assign(out.getData(), out.getData() + out.getSize());
  return v;
}

// Memory and source agree, with two exceptions: an empty entry is nothing
// to decrypt from memory, while a source must at least hold a salt; and an
// entry shorter than the overhead fails both ways, but memory refuses it
// by its length at once while a source reads on and may find a wrong
// verifier or no room for the code first.
void checkAgree(const Verdict& m, const Verdict& s, size_t length, size_t overhead) {
  if (length == 0) {
    check(m.ok && !s.ok, "an empty entry: memory succeeds, a source fails");
    return;
  }
  if (length < overhead) {
    check(!m.ok && !s.ok, "an entry shorter than the overhead was accepted");
    check(!m.badPassword && !m.badAuth, "memory judged an entry shorter than the overhead");
    return;
  }
  check(m.ok == s.ok, "memory and source disagree on success");
  check(m.badPassword == s.badPassword, "memory and source disagree on the password");
  check(m.badAuth == s.badAuth, "memory and source disagree on the authentication code");
  if (m.ok) check(m.plain == s.plain, "memory and source decrypt differently");
  check(!(m.badPassword && m.badAuth), "both a wrong password and a wrong code");
  if (m.badPassword) check(s.plain.empty(), "a wrong password still wrote output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const int mode = 1 + data[0] % 3;
  const size_t passwordLength = std::min<size_t>(data[1] % 40, size - 7);
  const uint32_t step = 1 + (static_cast<uint32_t>(data[2]) << 8 | data[3]) % 9000;
  const size_t position = static_cast<size_t>(data[4]) << 8 | data[5];
  const int change = data[6] % 4;
  StringBuffer password;
  password.appendN(data + 7, static_cast<int>(passwordLength));
  // The library treats the password as text: what lies after a zero byte
  // is not part of it, as for any caller.
  const Bytes rest(data + 7 + passwordLength, data + size);
  const size_t overhead = static_cast<size_t>(WinZipAes::wzOverhead(mode));

  // ---- The data as an entry ----
  checkAgree(fromMemory(rest, password, mode), fromSource(rest, password, mode, step), rest.size(), overhead);

  // ---- The data as plaintext ----
  DataBuffer encrypted;
  OutputDataBuffer output(&encrypted);
  LogNull log;
  check(WinZipAes::encryptMemory(rest.data(), static_cast<uint32_t>(rest.size()), password, mode, &output, nullptr,
                                 log, false),
        "encryption failed");
  Bytes entry(encrypted.getData(), encrypted.getData() + encrypted.getSize());
  check(entry.size() == rest.size() + overhead, "the entry is not plaintext plus overhead");

  const size_t saltAndVerifier = overhead - WinZipAes::kMacSize;
  bool inHeader = false;
  if (change == 1) {
    const size_t at = position % entry.size();
    entry[at] ^= static_cast<unsigned char>(1u << (data[5] % 8));
    inHeader = at < saltAndVerifier;
  } else if (change == 2) {
    const size_t cut = position % entry.size();  // at least one byte shorter
    entry.resize(cut);
  } else if (change == 3) {
    entry.push_back(data[5]);
  }
  const Verdict m = fromMemory(entry, password, mode);
  const Verdict s = fromSource(entry, password, mode, step);
  checkAgree(m, s, entry.size(), overhead);
  if (change == 0) {
    check(m.ok && m.plain == rest, "an unchanged entry does not decrypt to its plaintext");
  } else if (change == 1) {
    check(!m.ok, "a changed entry was accepted");
    // A changed salt or verifier passes the verifier once in 65,536 and
    // then fails at the code.
    if (!inHeader) check(m.badAuth && !m.badPassword, "a changed byte after the verifier is not an authentication failure");
  } else if (change == 2) {
    check(!m.ok || entry.empty(), "a cut entry was accepted");
  } else {
    check(!m.ok, "an entry with a byte added was accepted");
    check(m.badAuth, "a byte added is not an authentication failure");
  }
  return 0;
}
