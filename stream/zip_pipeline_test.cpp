// ZipPipeline's encrypted roads and temporary files: every destination
// encryption written and read back from memory, a file and a data source,
// the failures with their messages, the memory limits that send a source
// into a temporary file, and the rule that no temporary file outlives run.
// Each run gets a fresh temporary directory that must be empty afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/zip_crc.h"
#include "fs/fs_test_support.h"
#include "log/logger.h"
#include "stream/memory_data_source.h"
#include "stream/file_data_source.h"
#include "stream/output.h"
#include "stream/pwd_protect.h"
#include "stream/zip_pipeline.h"

namespace {

using fstest::logText;
namespace fs = std::filesystem;

// kFileSource: a FileDataSource, which lets its handle go at the end and
// so cannot be read twice.
enum class SourceKind { kMemory, kFile, kDataSource, kFileSource };
// The order the test loops visit source kinds in; read-back loops use it to try every kind of
// source.
const SourceKind kKinds[] = {SourceKind::kMemory, SourceKind::kFile, SourceKind::kDataSource,
                             SourceKind::kFileSource};
const char* kindName(SourceKind k) {
  switch (k) {
    case SourceKind::kMemory: return "memory";
    case SourceKind::kFile: return "file";
    case SourceKind::kDataSource: return "data source";
    case SourceKind::kFileSource: return "file data source";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

// Destination encryption: none, traditional, WinZip AES with a key length,
// or a cipher type.
struct Crypt {
  const char* name;
  // Copied into the pipeline's encryption field when writing, and into setSrcAesAlgorithm when
  // reading, but only when nonzero; zero leaves pwdProtect to choose between none and traditional.
  int encryption;
  bool pwdProtect;
  // Passed as keyLength when writing; decode only passes it on for nonzero encryption, so the 128
  // on the plain and traditional rows is not read back.
  int keyBits;
};
// Tests below pick rows by position ([1] traditional, [2] wzaes128, [3] wzaes192, [4] wzaes256,
// [5] aes, [6] twofish), so reordering or inserting rows changes what those tests cover.
const Crypt kCrypts[] = {
    {"plain", 0, false, 128},      {"traditional", 0, true, 128}, {"wzaes128", 4, false, 128},
    {"wzaes192", 4, false, 192},   {"wzaes256", 4, false, 256},   {"aes", 1, false, 256},
    {"twofish", 2, false, 128},    {"blowfish", 3, false, 128},
};

const char kPassword[] = "s3cret pass";

// Appends lines "entry line N" with N = i*7919 mod 1000 (i=1 gives 919, i=2 gives 838) until n
// bytes are reached, then truncates the last line so the result is exactly n bytes. The repetition
// makes the text compress well, and the fixed phrase lets tests check that encrypted output no
// longer shows the plaintext. n of zero gives an empty string.
std::string sample(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; s.size() < n; ++i) s += "entry line " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(n);
  return s;
}

std::string text(const DataBuffer& b) {
  // The size check avoids reading getData() at all when the buffer is empty.
  return b.getSize() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

// Searches the logger's whole accumulated text, so a message logged at any depth of the run
// counts.
bool contains(Logger& log, const char* s) { return logText(log).find(s) != std::string::npos; }

// Records what the temporary directory held when the first bytes arrived.
class ObservingOutput : public OutputDataBuffer {
 public:
  ObservingOutput(DataBuffer* target, fs::path dir) : OutputDataBuffer(target), dir_(std::move(dir)) {}
  // Takes a single snapshot of the directory on the first write only, then forwards every call
  // unchanged. Tests can therefore see which temporary files existed while the run was still
  // producing output, which the after-run leftovers check cannot show.
  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override {
    if (!seen_) {
      seen_ = true;
      for (auto& e : fs::directory_iterator(dir_)) filesDuringRun.push_back(e.path().filename().string());
    }
    return OutputDataBuffer::writeBytes(data, itemSize, itemCount, log);
  }
  std::vector<std::string> filesDuringRun;

 private:
  fs::path dir_;
  bool seen_ = false;
};

class ZipPipelineCrypt : public fstest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The directory must exist before any run, because leftovers and ObservingOutput iterate it
    // with std::filesystem::directory_iterator, which throws on a missing directory.
    fs::create_directories(tempDir());
  }
  fs::path tempDir() const { return dir_ / "tmp"; }

  // Everything left in the temporary directory.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tempDir())) names.push_back(e.path().filename().string());
    return names;
  }

  // The source for p, kept alive by this fixture until the next call.
  void giveSource(ZipPipeline& p, const std::string& bytes, SourceKind kind) {
    // Copies the bytes into the fixture first, so memory and data sources point at storage that
    // lives past this call. The next giveSource overwrites it, which is why each pipeline here is
    // given its source once and run before another source is made.
    sourceBytes_ = bytes;
    switch (kind) {
      case SourceKind::kMemory:
        // ASSERT_TRUE inside a void helper returns only from giveSource; the caller's run then
        // proceeds without a source.
        ASSERT_TRUE(p.setSourceData(sourceBytes_.data(), static_cast<uint32_t>(sourceBytes_.size()), 0));
        break;
      case SourceKind::kFile:
        // Every file-backed source reuses the same scratch file name, so each call overwrites the
        // previous source file.
        fstest::putFile(path("source.bin"), sourceBytes_);
        p.setSourceFile(path("source.bin").c_str());
        break;
      case SourceKind::kDataSource: {
        // The pipeline is handed this object through setOwnedSource and the fixture never deletes
        // it.
        auto* source = new MemoryDataSource();
        source->setData(sourceBytes_.data(), static_cast<uint32_t>(sourceBytes_.size()), false);
        p.setOwnedSource(source);
        break;
      }
      case SourceKind::kFileSource: {
        fstest::putFile(path("source.bin"), sourceBytes_);
        Logger log;
        // openFile can return null; the logger's text is printed so the reason shows in the
        // failure.
        FileDataSource* source = FileDataSource::openFile(path("source.bin").c_str(), log);
        ASSERT_NE(source, nullptr) << logText(log);
        p.setOwnedSource(source);
        break;
      }
    }
    // Points the pipeline's temporary files at the tmp subdirectory that leftovers and
    // ObservingOutput inspect.
    p.setTempDir(tempDir().u8string().c_str());
  }

  // Writes plain (uncompressed, or raw DEFLATE with plainCompressed) with
  // the destination form asked for.
  bool encode(const std::string& plain, bool plainCompressed, const Crypt& c, bool destCompressed,
              std::string& entry, uint32_t& crc, Logger& log, SourceKind kind = SourceKind::kMemory) {
    DataBuffer out;
    OutputDataBuffer output(&out);
    // A fresh pipeline per call, so no settings or source carry over between encodes. The entry is
    // captured even when run fails, so callers can inspect partial output.
    ZipPipeline p;
    giveSource(p, plain, kind);
    p.setOutput(&output);
    p.setSrcIsCompressed(plainCompressed);
    p.setDestIsCompressed(destCompressed);
    p.encryption = c.encryption;
    p.pwdProtect = c.pwdProtect;
    p.keyLength = c.keyBits;
    p.password.setString(kPassword);
    // The fourth argument is the same flag decode exposes as verbose.
    const bool ok = p.run(crc, log, 1, true);
    entry = text(out);
    return ok;
  }

  // Reads entry (written as c, compressed or not) back to uncompressed.
  bool decode(const std::string& entry, const Crypt& c, bool compressed, SourceKind kind, uint32_t crc,
              const char* password, std::string& plain, Logger& log, bool verbose = false) {
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline p;
    giveSource(p, entry, kind);
    p.setOutput(&output);
    p.setSrcIsCompressed(compressed);
    // ZIP method numbers: 8 for DEFLATE, 0 for stored.
    p.setActualCompressionMethod(compressed ? 8 : 0);
    p.setSrcPassword(password);
    // The algorithm and key length are given only for the non-traditional rows; the traditional
    // row instead needs the plaintext CRC, which the ZIP traditional header check compares
    // against.
    if (c.encryption != 0) {
      p.setSrcAes(true);
      p.setSrcAesAlgorithm(c.encryption);
      p.setSrcKeyLength(c.keyBits);
    }
    if (c.pwdProtect) {
      p.setSrcPwdProt(true);
      p.setSrcCrc(crc);
    }
    // The reading CRC is discarded; callers compare bytes instead.
    uint32_t outCrc = 0;
    const bool ok = p.run(outCrc, log, 2, verbose);
    plain = text(out);
    return ok;
  }

  std::string sourceBytes_;
};

// Produces raw DEFLATE for tests that need a compressed source, using an unencrypted pipeline with
// no temporary directory. EXPECT_TRUE records a failure but still returns whatever was written.
std::string deflated(const std::string& plain) {
  DataBuffer out;
  OutputDataBuffer output(&out);
  ZipPipeline p;
  p.setSourceData(plain.data(), static_cast<uint32_t>(plain.size()), 0);
  p.setOutput(&output);
  p.setDestIsCompressed(true);
  uint32_t crc = 0;
  Logger log;
  EXPECT_TRUE(p.run(crc, log, 0, false)) << logText(log);
  return text(out);
}

TEST_F(ZipPipelineCrypt, EveryEncryptionRoundTripsFromEverySourceKind) {
  const std::string plain = sample(70000);
  const uint32_t plainCrc = crc32OneShot(plain.data(), static_cast<uint32_t>(plain.size()));
  // Eight crypts, two destination forms, two source forms and four source kinds give 128 encodes
  // per run of this test.
  for (const Crypt& c : kCrypts) {
    for (bool destCompressed : {false, true}) {
      // From uncompressed bytes (u_to_u / u_to_c) and from raw DEFLATE
      // (c_to_u / c_to_c, which decode first when they have to encrypt),
      // each given in every way.
      for (bool fromCompressed : {false, true}) {
        for (SourceKind from : kKinds) {
          SCOPED_TRACE(std::string(c.name) + (destCompressed ? " compressed" : " stored") +
                       (fromCompressed ? " from deflate" : " from plain") + " in " + kindName(from));
          std::string entry;
          uint32_t crc = 0;
          Logger log;
          const bool ok = encode(fromCompressed ? deflated(plain) : plain, fromCompressed, c, destCompressed, entry,
                                 crc, log, from);
          // Checked before the expected-failure branch, so a failed run must also clean up.
          EXPECT_TRUE(leftovers().empty());
          // The one combination expected to fail: WinZip AES from DEFLATE to DEFLATE with a file
          // source is refused with error 24. Every other combination must succeed.
          if (c.encryption == 4 && fromCompressed && destCompressed && from == SourceKind::kFile) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(contains(log, "Internal Error: source should not be a file (24)"));
            continue;
          }
          ASSERT_TRUE(ok) << logText(log);
          // Traditional encryption reports the plaintext CRC through run's CRC output.
          if (c.pwdProtect) {
            EXPECT_EQ(crc, plainCrc);
          }
          // With no encryption and a stored destination the entry is the plaintext itself, whether
          // it came from plain bytes or from DEFLATE.
          if (c.encryption == 0 && !c.pwdProtect && !destCompressed) {
            EXPECT_TRUE(entry == plain);
          }
          if (c.encryption != 0 || c.pwdProtect) {
            EXPECT_EQ(entry.find("entry line"), std::string::npos);
          }
          // Read back from every kind of source, once per writing kind.
          for (SourceKind kind : kKinds) {
            // Entries written from memory are read back through all four kinds; entries written
            // from any other kind are read back only through that same kind. That gives seven
            // decodes per combination instead of sixteen.
            if (from != SourceKind::kMemory && kind != from) continue;
            SCOPED_TRACE(std::string("read from ") + kindName(kind));
            std::string back;
            Logger readLog;
            // The plaintext CRC is passed rather than the CRC returned by encode; for
            // non-traditional rows decode does not use it.
            EXPECT_TRUE(decode(entry, c, destCompressed, kind, plainCrc, kPassword, back, readLog))
                << logText(readLog);
            EXPECT_EQ(back.size(), plain.size());
            EXPECT_TRUE(back == plain);
            EXPECT_TRUE(leftovers().empty());
          }
        }
      }
    }
  }
}

TEST_F(ZipPipelineCrypt, EncryptedSourcesReencryptForAnotherDestination) {
  // WinZip AES compressed to traditional compressed: InflateToTemp8, then
  // u_to_c with the password; and the other way round.
  const std::string plain = sample(20000);
  const uint32_t plainCrc = crc32OneShot(plain.data(), static_cast<uint32_t>(plain.size()));
  const Crypt& wz = kCrypts[4];
  const Crypt& trad = kCrypts[1];
  for (const auto& pair : {std::make_pair(wz, trad), std::make_pair(trad, wz)}) {
    std::string first;
    uint32_t crc = 0;
    Logger log;
    // The first entry is stored compressed, so the re-encryption below starts from encrypted
    // DEFLATE.
    ASSERT_TRUE(encode(plain, false, pair.first, true, first, crc, log)) << logText(log);
    // Only memory and data source kinds are used here; file sources are not exercised in this
    // conversion.
    for (SourceKind kind : {SourceKind::kMemory, SourceKind::kDataSource}) {
      DataBuffer out;
      OutputDataBuffer output(&out);
      ZipPipeline p;
      giveSource(p, first, kind);
      p.setOutput(&output);
      p.setSrcIsCompressed(true);
      p.setDestIsCompressed(true);
      p.setActualCompressionMethod(8);
      p.setSrcPassword(kPassword);
      if (pair.first.encryption == 4) {
        p.setSrcAes(true);
        p.setSrcAesAlgorithm(4);
        p.setSrcKeyLength(256);
      } else {
        p.setSrcPwdProt(true);
        p.setSrcCrc(plainCrc);
      }
      p.encryption = pair.second.encryption;
      p.pwdProtect = pair.second.pwdProtect;
      p.keyLength = pair.second.keyBits;
      // A destination password different from the source password, so reading back with "other"
      // shows the data was really re-encrypted and not copied through.
      p.password.setString("other");
      uint32_t outCrc = 0;
      Logger runLog;
      ASSERT_TRUE(p.run(outCrc, runLog, 3, true)) << logText(runLog);
      if (pair.first.encryption == 4) {
        // The InflateToTemp8 step is checked only when the source is WinZip AES.
        EXPECT_TRUE(contains(runLog, "InflateToTemp8"));
      }
      EXPECT_TRUE(leftovers().empty());
      std::string back;
      Logger readLog;
      EXPECT_TRUE(decode(text(out), pair.second, true, SourceKind::kMemory, plainCrc, "other", back, readLog))
          << logText(readLog);
      EXPECT_TRUE(back == plain);
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

// Whether password passes the check byte of a traditionally encrypted
// entry's header, as one wrong password in 256 does.
bool headerAccepts(const std::string& entry, const char* password, uint32_t crc) {
  // A string shorter than the traditional header can never pass.
  if (entry.size() < PwdProtect::kHeaderSize) return false;
  PwdProtect check;
  check.setPassword(password);
  check.initKeys();
  LogNull quiet;
  // LogNull keeps the check's own messages out of every test log.
  return check.checkHeader(reinterpret_cast<const unsigned char*>(entry.data()), 0, crc, false, quiet);
}

TEST_F(ZipPipelineCrypt, WrongPasswordsFailWithTheirMessagesAndLeaveNoFiles) {
  const std::string plain = sample(5000);
  const uint32_t plainCrc = crc32OneShot(plain.data(), static_cast<uint32_t>(plain.size()));
  const struct {
    const Crypt& crypt;
    std::vector<const char*> messages;
  } cases[] = {
      {kCrypts[1], {"Password incorrect for password-protected Zip", "Password decode failed (Zip 2.0 legacy encryption)."}},
      {kCrypts[2], {"Invalid password", "AES decryption failed."}},
      {kCrypts[4], {"Invalid password", "AES decryption failed."}},
      {kCrypts[5], {"Failed to AES decrypt", "AES decryption failed."}},
      {kCrypts[6], {"Failed to AES decrypt", "AES decryption failed."}},
  };
  for (const auto& t : cases) {
    for (bool compressed : {false, true}) {
      std::string entry;
      uint32_t crc = 0;
      // A header whose random bytes let the wrong password through is made
      // again: here the check byte is to refuse it.
      do {
        Logger log;
        entry.clear();
        ASSERT_TRUE(encode(plain, false, t.crypt, compressed, entry, crc, log)) << logText(log);
      } while (t.crypt.pwdProtect && headerAccepts(entry, "wrong password", plainCrc));
      for (SourceKind kind : kKinds) {
        SCOPED_TRACE(std::string(t.crypt.name) + " " + kindName(kind) + (compressed ? " compressed" : ""));
        std::string back;
        Logger readLog;
        // Every source kind must fail and log every listed message.
        EXPECT_FALSE(decode(entry, t.crypt, compressed, kind, plainCrc, "wrong password", back, readLog));
        for (const char* m : t.messages) {
          // One wrong password in 65,536 passes the WinZip AES verifier
          // and is caught by the authentication code instead.
          const bool luckyVerifier = t.crypt.encryption == 4 && std::string(m) == "Invalid password" &&
                                     contains(readLog, "Invalid auth code");
          EXPECT_TRUE(contains(readLog, m) || luckyVerifier) << m << "\n" << logText(readLog);
        }
        EXPECT_TRUE(leftovers().empty());
      }
    }
  }
}

TEST_F(ZipPipelineCrypt, DamagedEntriesFailWithoutLeavingFiles) {
  const std::string plain = sample(30000);
  const uint32_t plainCrc = crc32OneShot(plain.data(), static_cast<uint32_t>(plain.size()));
  // WinZip AES with a flipped ciphertext byte: the code does not match.
  {
    std::string entry;
    uint32_t crc = 0;
    Logger log;
    // WinZip AES 128, compressed.
    ASSERT_TRUE(encode(plain, false, kCrypts[2], true, entry, crc, log));
    // Flipping bit 0x40 of the middle byte changes the encrypted data, so the password verifier
    // still passes and the failure must come from the authentication code check.
    entry[entry.size() / 2] ^= 0x40;
    for (SourceKind kind : kKinds) {
      std::string back;
      Logger readLog;
      // The CRC argument is zero because decode reads it only for traditional entries.
      EXPECT_FALSE(decode(entry, kCrypts[2], true, kind, 0, kPassword, back, readLog));
      EXPECT_TRUE(contains(readLog, "Invalid auth code")) << logText(readLog);
      EXPECT_TRUE(contains(readLog, "AES decryption failed."));
      EXPECT_TRUE(leftovers().empty());
    }
  }
  // Traditional, compressed: the header passes, the DEFLATE data inside is
  // garbage, so the step fails after its temporary file was made.
  {
    std::string entry;
    uint32_t crc = 0;
    Logger log;
    // Encoded stored, then read back below as if it were compressed.
    ASSERT_TRUE(encode(plain, false, kCrypts[1], false, entry, crc, log));
    for (SourceKind kind : kKinds) {
      std::string back;
      Logger readLog;
      // The stored plaintext read as if it were DEFLATE.
      const bool ok = decode(entry, kCrypts[1], true, kind, plainCrc, kPassword, back, readLog);
      // The run may fail or succeed on garbage DEFLATE; a failure must carry the traditional
      // message. The next check forbids a success that reproduces the plaintext.
      if (!ok) {
        EXPECT_TRUE(contains(readLog, "Password decode failed (Zip 2.0 legacy encryption)."));
      }
      EXPECT_FALSE(ok && back == plain);
      EXPECT_TRUE(leftovers().empty());
    }
  }
  // Too short to hold the traditional header.
  for (SourceKind kind : kKinds) {
    std::string back;
    Logger readLog;
    // Five bytes, fewer than the 12-byte traditional header.
    EXPECT_FALSE(decode("short", kCrypts[1], false, kind, 0, kPassword, back, readLog));
    // The message differs by kind: a memory source is caught by its length, while other kinds fail
    // when reading the header.
    EXPECT_TRUE(contains(readLog, kind == SourceKind::kMemory ? "Source is password-protected, but less than 12 bytes"
                                                              : "Failed to get encryption header for pwd-protect"))
        << logText(readLog);
    EXPECT_TRUE(leftovers().empty());
  }
  // An unknown source algorithm is refused.
  {
    std::string back;
    Logger readLog;
    // Algorithm 7 is absent from kCrypts, so reading must stop before any decryption.
    const Crypt unknown = {"unknown", 7, false, 128};
    EXPECT_FALSE(decode(plain, unknown, false, SourceKind::kMemory, 0, kPassword, back, readLog));
    EXPECT_TRUE(contains(readLog, "Unsupported source encryption algorithm"));
  }
}

TEST_F(ZipPipelineCrypt, DestinationFailuresAreReported) {
  const std::string plain = sample(3000);
  const std::string compressed = deflated(plain);
  const struct {
    const char* name;
    int encryption;
    bool pwd;
    // srcFile gives a file source instead of memory; output false leaves the pipeline with no
    // output set at all.
    bool srcCompressed, destCompressed, srcFile, output;
    const char* message;
  } cases[] = {
      {"wz c2c file", 4, false, true, true, true, true, "Internal Error: source should not be a file (24)"},
      {"wz c2c no output", 4, false, true, true, false, false, "Internal Error: dest output is NULL (25)"},
      {"wz u2u no output", 4, false, false, false, false, false, "Internal error: missing output object!"},
      {"pwd u2u no output", 0, true, false, false, false, false, "No dest output for copy PWD"},
      {"pwd u2c no output", 0, true, false, true, false, false, "No dest output for compress PWD."},
      {"type u2c no output", 1, false, false, true, false, false, "No dest output for compress64"},
      {"unknown encryption", 9, false, false, false, false, true, "Unsupported destination encryption"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline p;
    giveSource(p, t.srcCompressed ? compressed : plain, t.srcFile ? SourceKind::kFile : SourceKind::kMemory);
    // Without setOutput the pipeline has no output object, which several rows rely on for their
    // message.
    if (t.output) p.setOutput(&output);
    p.setSrcIsCompressed(t.srcCompressed);
    p.setDestIsCompressed(t.destCompressed);
    p.encryption = t.encryption;
    p.pwdProtect = t.pwd;
    p.password.setString(kPassword);
    uint32_t crc = 0;
    Logger log;
    EXPECT_FALSE(p.run(crc, log, 4, false));
    EXPECT_TRUE(contains(log, t.message)) << logText(log);
    EXPECT_TRUE(leftovers().empty());
  }
  // An output that takes nothing fails every encrypted transfer.
  for (const Crypt& c : kCrypts) {
    for (bool destCompressed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (destCompressed ? " compressed" : " stored"));
      // Built with a null target, so writes into it do not succeed. Only failure and cleanup are
      // checked here, not a particular message.
      OutputDataBuffer refusing(nullptr);
      ZipPipeline p;
      giveSource(p, plain, SourceKind::kMemory);
      p.setOutput(&refusing);
      p.setDestIsCompressed(destCompressed);
      p.encryption = c.encryption;
      p.pwdProtect = c.pwdProtect;
      p.keyLength = c.keyBits;
      p.password.setString(kPassword);
      uint32_t crc = 0;
      Logger log;
      EXPECT_FALSE(p.run(crc, log, 5, false));
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

TEST_F(ZipPipelineCrypt, PasswordStepLeavesAnOwnedTempFileThatRunDeletes) {
  const std::string plain = sample(9000);
  const uint32_t plainCrc = crc32OneShot(plain.data(), static_cast<uint32_t>(plain.size()));
  std::string entry;
  uint32_t crc = 0;
  Logger log;
  // A traditional, stored entry.
  ASSERT_TRUE(encode(plain, false, kCrypts[1], false, entry, crc, log));

  DataBuffer out;
  ObservingOutput output(&out, tempDir());
  ZipPipeline p;
  giveSource(p, entry, SourceKind::kMemory);
  p.setOutput(&output);
  // No destination encryption or compression is set, so the run only has to decrypt.
  p.setSrcPwdProt(true);
  p.setSrcCrc(plainCrc);
  p.setSrcPassword(kPassword);
  uint32_t outCrc = 0;
  Logger runLog;
  ASSERT_TRUE(p.run(outCrc, runLog, 6, true)) << logText(runLog);
  EXPECT_TRUE(text(out) == plain);
  EXPECT_EQ(outCrc, plainCrc);
  EXPECT_TRUE(contains(runLog, "Password decode successful."));
  // While the mode ran, the plaintext was one temporary file from "tvZ.dat".
  ASSERT_EQ(output.filesDuringRun.size(), 1u);
  // rfind with position 0 tests that the name starts with "tvZ_".
  EXPECT_EQ(output.filesDuringRun[0].rfind("tvZ_", 0), 0u) << output.filesDuringRun[0];
  // After run the pipeline still reports the temporary file as its source, and its path names the
  // file seen during the run.
  EXPECT_TRUE(p.srcIsFile());
  EXPECT_NE(std::string(p.srcPath().getString()).find(output.filesDuringRun[0]), std::string::npos);
  // The reported path is gone, so run deleted the file it made.
  EXPECT_FALSE(fs::exists(fs::u8path(p.srcPath().getString())));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ZipPipelineCrypt, CompressToTempUsesAFileFromTheMemoryLimitOn) {
  // The limit is lowered to 4,000 bytes: 3,999 compress into memory,
  // 4,000 and more into a temporary file, as 134,217,728 bytes would.
  for (uint32_t size : {3999u, 4000u, 50000u}) {
    for (int encryption : {1, 4}) {
      SCOPED_TRACE(std::to_string(size) + " encryption " + std::to_string(encryption));
      const std::string plain = sample(size);
      DataBuffer out;
      ObservingOutput output(&out, tempDir());
      ZipPipeline p;
      giveSource(p, plain, SourceKind::kMemory);
      // Only the compress limit is lowered; the decrypt limit keeps its normal value.
      p.setMemoryLimitsForTest(4000, ZipPipeline::kDecryptToMemoryUpTo);
      p.setOutput(&output);
      p.setDestIsCompressed(true);
      p.encryption = encryption;
      p.keyLength = 256;
      p.password.setString(kPassword);
      uint32_t crc = 0;
      Logger log;
      ASSERT_TRUE(p.run(crc, log, 7, true)) << logText(log);
      // 3,999 bytes must log no "tempFile", while 4,000 and 50,000 bytes must, pinning the
      // boundary exactly at the limit.
      EXPECT_EQ(contains(log, "tempFile"), size >= 4000) << logText(log);
      // WinZip AES encrypts the compressed file straight into the output.
      if (encryption == 4) {
        // For WinZip AES the compressed temporary file must exist while output is being written.
        // Algorithm 1 is not checked here.
        EXPECT_EQ(output.filesDuringRun.size(), size >= 4000 ? 1u : 0u);
      }
      EXPECT_TRUE(leftovers().empty());
      std::string back;
      Logger readLog;
      // keyBits 256 matches the keyLength used when writing.
      const Crypt c = {"", encryption, false, 256};
      EXPECT_TRUE(decode(text(out), c, true, SourceKind::kMemory, 0, kPassword, back, readLog)) << logText(readLog);
      EXPECT_TRUE(back == plain);
    }
  }
}

TEST_F(ZipPipelineCrypt, LargeWinZipAesDataSourceDecryptsIntoATempFile) {
  const std::string plain = sample(60000);
  std::string entry;
  uint32_t crc = 0;
  Logger log;
  // WinZip AES 192, stored, so the 60,000-byte entry is larger than the 10,000-byte decrypt limit
  // set below.
  ASSERT_TRUE(encode(plain, false, kCrypts[3], false, entry, crc, log));
  for (SourceKind kind : {SourceKind::kDataSource, SourceKind::kFile}) {
    SCOPED_TRACE(kindName(kind));
    DataBuffer out;
    ObservingOutput output(&out, tempDir());
    ZipPipeline p;
    giveSource(p, entry, kind);
    p.setMemoryLimitsForTest(ZipPipeline::kCompressToMemoryBelow, 10000);
    p.setOutput(&output);
    p.setSrcAes(true);
    p.setSrcAesAlgorithm(4);
    p.setSrcKeyLength(192);
    p.setSrcPassword(kPassword);
    // Method 0: the decrypted data is stored and goes to the output unchanged.
    p.setActualCompressionMethod(0);
    uint32_t outCrc = 0;
    Logger runLog;
    ASSERT_TRUE(p.run(outCrc, runLog, 8, true)) << logText(runLog);
    EXPECT_TRUE(contains(runLog, "Rerouting in-memory output to file because of size."));
    // The decrypted data sat in one temporary file when output began.
    EXPECT_EQ(output.filesDuringRun.size(), 1u);
    EXPECT_TRUE(text(out) == plain);
    EXPECT_TRUE(leftovers().empty());
  }
  // When the temporary file cannot be made, memory still stops at the
  // limit: the run fails instead of holding whatever the source claims.
  {
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline p;
    giveSource(p, entry, SourceKind::kDataSource);
    // A directory that does not exist, so no temporary file can be made.
    p.setTempDir((dir_ / "no such directory").u8string().c_str());
    p.setMemoryLimitsForTest(ZipPipeline::kCompressToMemoryBelow, 10000);
    p.setOutput(&output);
    p.setSrcAes(true);
    p.setSrcAesAlgorithm(4);
    p.setSrcKeyLength(192);
    p.setSrcPassword(kPassword);
    uint32_t outCrc = 0;
    Logger runLog;
    EXPECT_FALSE(p.run(outCrc, runLog, 10, false));
    EXPECT_TRUE(contains(runLog, "Decrypted data too large for memory.")) << logText(runLog);
    EXPECT_TRUE(contains(runLog, "AES decryption failed."));
    // Nothing may reach the output when the run refuses.
    EXPECT_EQ(out.getSize(), 0u);
  }
}

}  // namespace

namespace {

TEST_F(ZipPipelineCrypt, BorrowedSourceBytesAreReadButNeverChanged) {
  const std::string plain = sample(12000);
  const std::string packed = deflated(plain);
  for (int encryption : {0, 1, 4}) {
    SCOPED_TRACE(encryption);
    const std::string before = packed;
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline p;
    p.borrowSourceData(packed.data(), static_cast<uint32_t>(packed.size()));
    // Set here because giveSource, which normally sets it, is not used.
    p.setTempDir(tempDir().u8string().c_str());
    p.setOutput(&output);
    p.setSrcIsCompressed(true);
    p.encryption = encryption;
    p.password.setString(kPassword);
    uint32_t crc = 0;
    Logger log;
    ASSERT_TRUE(p.run(crc, log, 9, false)) << logText(log);
    EXPECT_TRUE(packed == before);
    EXPECT_TRUE(leftovers().empty());
    std::string back;
    Logger readLog;
    // The key length only matters for encryption 4, where it matches the 128 the pipeline was left
    // at.
    const Crypt c = {"", encryption, false, 128};
    ASSERT_TRUE(decode(text(out), c, false, SourceKind::kMemory, 0, kPassword, back, readLog)) << logText(readLog);
    EXPECT_TRUE(back == plain);
  }
}

}  // namespace
