#include "payload/simple_archive.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_zero.h"
#include "crypto/zip_crc.h"
#include "fs/file_sys.h"
#include "fs/path_policy.h"
#include "fs/tavlin_handle.h"
#include "payload/entry_name.h"
#include "payload/integrity_record.h"
#include "payload/payload_format.h"
#include "platform/platform_fs.h"
#include "stream/data_source.h"
#include "stream/gzip.h"
#include "stream/output.h"

namespace {

uint32_t word32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t word16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

const char kInterrupted[] = "Extraction was interrupted.";

bool stopAsked(SaProgress* progress) { return progress != nullptr && progress->cancelled(); }

// Decoded bytes on their way to the file. They are collected up to
// kFlushSize and passed on in one write, so that an ordinary chunk reaches
// the file as before while one that expands to gigabytes never stands in
// memory whole. The CRC-32 runs over each collected piece, which keeps
// its fast path busy with long buffers. A stop asked for between two
// pieces fails the write, which ends the decoding, so that even such a
// chunk stops soon.
class ChunkOutput : public Output {
 public:
  static constexpr uint32_t kFlushSize = payload::kChunkBufferSize / 2;

  // buffer has room for kFlushSize bytes; it is emptied first. progress
  // (may be null) is asked after each piece.
  ChunkOutput(Output& target, DataBuffer& buffer, ZipCRC& crc, SaProgress* progress)
      : target_(target), buffer_(buffer), crc_(crc), progress_(progress) {
    buffer_.clear();
  }

  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override {
    return writeBytes64(data, itemSize, itemCount, log);
  }

  uint32_t writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount, LogBase& log) override {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t n = itemSize * itemCount;
    if (failed_ || (n != 0 && p == nullptr)) return 0;
    while (n > 0) {
      const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, kFlushSize - buffer_.getSize()));
      if (!buffer_.append(p, take)) {
        failed_ = true;
        return 0;
      }
      p += take;
      n -= take;
      produced_ += take;
      if (buffer_.getSize() == kFlushSize && !flush(log)) return 0;
    }
    return itemCount;
  }

  // Passes on what is collected; false once a write has failed.
  bool flush(LogBase& log) {
    const uint32_t n = buffer_.getSize();
    if (failed_) return false;
    crc_.update(buffer_.getData(), n);
    if (n != 0 && target_.write(buffer_.getData(), 1, n, log) != n) failed_ = true;
    buffer_.clear();
    if (!failed_ && stopAsked(progress_)) failed_ = stopped_ = true;
    return !failed_;
  }

  bool hasFailed() override { return failed_; }
  // The write failed because a stop was asked for.
  bool stopped() const { return stopped_; }
  uint64_t produced() const { return produced_; }

 private:
  Output& target_;
  DataBuffer& buffer_;
  ZipCRC& crc_;
  SaProgress* progress_;
  uint64_t produced_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace

SaProgress::~SaProgress() = default;
void SaProgress::progress(uint64_t, uint64_t) {}
bool SaProgress::cancelled() { return false; }

SimpleArchive::SimpleArchive()
    : args_(400), chunkBuffer_(new (std::nothrow) unsigned char[payload::kChunkBufferSize]) {}

SimpleArchive::~SimpleArchive() = default;

bool SimpleArchive::readExact(void* buffer, uint32_t n, LogBase& log) {
  if (source_ == nullptr) return false;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  if (aheadCount_ != 0) {
    const uint32_t take = std::min(n, aheadCount_);
    std::memcpy(out, ahead_, take);
    std::memmove(ahead_, ahead_ + take, aheadCount_ - take);
    aheadCount_ -= take;
    out += take;
    n -= take;
    if (n == 0) return true;
  }
  uint32_t got = 0;
  return source_->getNextChunk(out, n, got, log) && got == n;
}

bool SimpleArchive::findMarker() {
  if (source_ == nullptr) return false;
  LogNull quiet;
  const uint32_t low = payload::markerLow();
  const uint32_t high = payload::markerHigh();
  for (;;) {
    uint64_t offset = 0;
    if (!source_->findUint32(low, offset, quiet)) return false;
    unsigned char second[4];
    uint32_t got = 0;
    if (!source_->getNextChunk(second, 4, got, quiet) || got < 4) return false;
    if (word32(second) == high) return true;
  }
}

bool SimpleArchive::readHeader(StringBuffer& errorText) {
  errorText.clear();
  if (source_ == nullptr) {
    errorText.setString("No source");
    return false;
  }
  unsigned char header[6];
  uint32_t got = 0;
  LogNull quiet;
  if (!source_->getNextChunk(header, 6, got, quiet)) {
    errorText.setString("Failed to get 1st 6 bytes.");
    return false;
  }
  if (got < 6) {
    errorText.setString("Failed to get all bytes: ");
    errorText.appendUnsigned(got);
    return false;
  }
  encrypted_ = header[4] != 0;
  keyBits_ = payload::keyBitsOfCode(header[5]);
  return true;
}

bool SimpleArchive::readArgs() {
  if (source_ == nullptr) return false;
  LogNull quiet;
  std::unique_ptr<unsigned char[]> text(new (std::nothrow) unsigned char[65536]);
  if (!text) return false;
  for (int record = 0; record < payload::kMaxArgs; ++record) {
    unsigned char len[2];
    if (!readExact(len, 2, quiet)) return false;
    const uint16_t nameLength = word16(len);
    if (nameLength == 0) return true;
    if (!readExact(text.get(), nameLength, quiet)) return false;
    // Names are asked for as text: one with a NUL byte in it equals no
    // name asked for ("xmlConfig" followed by a NUL and more is not
    // "xmlConfig"), so it is read and not kept.
    const bool askable = std::memchr(text.get(), 0, nameLength) == nullptr;
    StringBuffer name(text.get(), nameLength, 0);
    if (!readExact(len, 2, quiet)) return false;
    const uint16_t valueLength = word16(len);
    if (valueLength > 0 && !readExact(text.get(), valueLength, quiet)) return false;
    if (askable) args_.set(name.getString(), new StringBuffer(text.get(), valueLength, 0));
  }
  return true;
}

bool SimpleArchive::getArg(const char* name, XString& out) {
  out.clear();
  StringBuffer value;
  if (!args_.get(name, value)) return false;
  out.setFromUtf8(value.getString());
  return true;
}

void SimpleArchive::deriveKey(const StringBuffer& text, DataBuffer& key) const {
  payload::deriveKey(text.getString(), static_cast<uint32_t>(text.getSize()), keyBits_, key);
}

bool SimpleArchive::verifyPassword(LogBase& log, DataBuffer& verifyBlock) {
  if (!encrypted_) return false;
  cipher_.setKeyLength(keyBits_);
  cipher_.setModeCbc();
  DataBuffer key;
  deriveKey(password_, key);
  cipher_.setKey(key);
  if (key.getSize() != 0) secureZero(key.getData(), key.getSize());

  const bool firstAttempt = verifyBlock.getSize() == 0;
  if (firstAttempt) {
    unsigned char length;
    if (!readExact(&length, 1, log)) return false;
    unsigned char block[255];
    if (length > 0 && !readExact(block, length, log)) return false;
    verifyBlock.append(block, length);
  }
  // A block that is no ciphertext (not whole blocks, a refused padding)
  // fails like a wrong password.
  if (!decrypt(verifyBlock.getData(), verifyBlock.getSize())) return false;
  return plain_.getSize() == 4 && std::memcmp(plain_.getData(), payload::kVerifyText, 4) == 0;
}

bool SimpleArchive::decrypt(const unsigned char* data, uint32_t n) {
  plain_.clear();
  if (n == 0 || n % 16 != 0) return false;
  DataBuffer input;
  input.borrow(data, n);
  LogNull quiet;
  return cipher_.decryptInto(input, plain_, quiet);
}

bool SimpleArchive::extractNext(bool testOnly, bool& atEnd, SaProgress* progress, StringBuffer& name,
                                bool& isDirectory, ExtPtrArray* undoList, bool& skipped,
                                LogBase& log) {
  name.clear();
  isDirectory = false;
  skipped = false;
  atEnd = true;
  entryRefused_ = false;
  lastChecksum_ = Checksum::kNone;
  if (source_ == nullptr) {
    log.addError("No source.");
    return false;
  }
  // Nothing more is created once a stop was asked for.
  if (stopAsked(progress)) {
    log.addError(kInterrupted);
    return false;
  }
  unsigned char b[8];
  if (!readExact(b, 4, log)) {
    log.addError("Failed to find file marker");
    return false;
  }
  if (word32(b) != payload::kEntryMarker) {
    log.addError("File marker is invalid.");
    return false;
  }
  if (!readExact(b, 1, log)) {
    log.addError("Failed to get entry type.");
    return false;
  }
  const uint8_t type = b[0];
  if (type == payload::kEndOfArchive) {
    log.addError("Found end of archive.");
    return true;
  }
  if (!readExact(b, 2, log) || word16(b) == 0) {
    log.addError("Failed to get filename length");
    return false;
  }
  const uint16_t nameLength = word16(b);
  if (!chunkBuffer_) {
    log.addError("Out of memory for the chunk buffers.");
    return false;
  }
  if (!readExact(chunkBuffer_.get(), nameLength, log)) {
    log.addError("Failed to get filename");
    return false;
  }
  const bool known = type == payload::kDirectory || type == payload::kFile;
  StringBuffer entryName;
  if (!encrypted_) {
    entryName.appendN(reinterpret_cast<const char*>(chunkBuffer_.get()), nameLength);
  } else if (!known) {
    // An entry of another type has no effect: its name is never used, so
    // it is not decrypted (and may decrypt to nothing).
  } else if (decrypt(chunkBuffer_.get(), nameLength) && plain_.getSize() != 0) {
    entryName.appendN(reinterpret_cast<const char*>(plain_.getData()), plain_.getSize());
  } else {
    log.addError("Failed to decrypt filename.");
    return false;
  }
  if (!readExact(b, 8, log)) {
    log.addError("Failed to get filetime");
    return false;
  }
  const uint64_t localTime = static_cast<uint64_t>(word32(b)) | static_cast<uint64_t>(word32(b + 4)) << 32;
  const uint64_t time = platform::utcFileTimeFromLocal(localTime);
  if (!readExact(b, 4, log)) {
    log.addError("Failed to get file attributes");
    return false;
  }
  const uint32_t attributes = word32(b);
  const uint64_t headerCount = nameLength + 17u;

  if (!known) {
    atEnd = false;
    return true;
  }
  // The bytes are the name the system receives: well-formed UTF-8 turns
  // into UTF-16 without loss. Before anything is created, the full path it
  // will be handed is checked once more against the extraction directory.
  XString path;
  path.setFromUtf8N(entryName.getString(), entryName.getSize());
  bool safe = payload::isSafeEntryName(entryName.getString(), entryName.getSize(), payload::hostNameRules());
  if (safe && !testOnly) {
    XString extractionDir;
    fsys::getCurrentDirectory(extractionDir);
    safe = fsys::isInsideDirectory(extractionDir, path);
  }
  if (!safe) return refuseEntry(type == payload::kFile, progress, entryName, headerCount, name, isDirectory,
                                skipped, atEnd, log);

  if (type == payload::kDirectory) {
    isDirectory = true;
    if (!testOnly && !fsys::ensureDirectory(path, undoList, log)) {
      log.addError("Failed to ensure directory exists.");
      return false;
    }
    name.setSb(entryName);
    if (!testOnly) {
      TavlinHandle dir;
      int errorClass = 0;
      LogNull quiet;
      if (dir.openForReadWriteBackup(path, errorClass, quiet)) dir.setTimes(&time, &time, &time);
    }
    if (progress != nullptr) progress->progress(headerCount, headerCount);
    atEnd = false;
    return true;
  }

  StringBuffer scratch;
  if (!testOnly && !fsys::ensureParentDirectory(entryName.getString(), scratch, log)) {
    log.addError("Failed to ensure file can be created.");
    log.addData("filename", entryName.getString());
    return false;
  }
  name.setSb(entryName);
  if (!extractFile(testOnly, progress, entryName, path, attributes, headerCount, skipped, log)) return false;
  atEnd = false;
  return true;
}

bool SimpleArchive::refuseEntry(bool isFile, SaProgress* progress, const StringBuffer& entryName,
                                uint64_t headerCount, StringBuffer& name, bool& isDirectory, bool& skipped,
                                bool& atEnd, LogBase& log) {
  log.addError("Unsafe entry name.");
  log.addData("filename", entryName.getString());
  entryRefused_ = true;
  // Nothing is created and nothing may be recorded for undoing: the name
  // is reported, and the entry counts as skipped.
  name.setSb(entryName);
  isDirectory = !isFile;
  skipped = true;
  if (isFile) {
    // Its chunks are read past, so that the entries behind it still come.
    Output discard;
    if (!copyChunks(discard, progress, headerCount, log)) return false;
  } else if (progress != nullptr) {
    progress->progress(headerCount, headerCount);
  }
  atEnd = false;
  return true;
}

bool SimpleArchive::extractFile(bool testOnly, SaProgress* progress, const StringBuffer& entryName,
                                const XString& path, uint32_t attributes, uint64_t headerCount, bool& skipped,
                                LogBase& log) {
  Output discard;
  OutputFile file;
  Output* output = &discard;
  bool created = false;
  if (!testOnly) {
    TavlinHandle h;
    int errorClass = 0;
    const bool opened = (attributes & payload::kFileAttributeHidden) != 0
                            ? h.openForWriteHidden(path, errorClass, log)
                            : h.openForWrite(path, errorClass, log);
    if (opened) {
      file.takeHandle(h);
      output = &file;
      created = true;
    } else if (XString(path).endsWithUtf8("Thumbs.db")) {
      skipped = true;
    } else {
      log.addError("Failed to open file.");
      return false;
    }
  }
  const bool ok = copyChunks(*output, progress, headerCount, log) && checkRecord(entryName, created, log);
  if (ok && lastChecksum_ != Checksum::kMismatched) return true;
  // Whatever failed, no partial or damaged file stays behind. The opener
  // repaired the name ("a|b" was created as "a_b"); deleting goes by what
  // it created.
  if (created) {
    file.handle().close();
    LogNull quiet;
    XString createdPath(path);
    fsys::repairFileName(createdPath, quiet);
    fsys::deleteFile(createdPath, quiet);
  }
  return ok;
}

bool SimpleArchive::checkRecord(const StringBuffer& entryName, bool fileWritten, LogBase& log) {
  // Whatever comes next is taken ahead: a record is used here, anything
  // else waits for the next call (the zero word left nothing ahead).
  uint32_t got = 0;
  LogNull quiet;
  if (!source_->getNextChunk(ahead_, sizeof ahead_, got, quiet)) got = 0;
  if (got != sizeof ahead_ || word32(ahead_) != payload::kEntryMarker ||
      ahead_[4] != payload::kChecksumRecordType) {
    aheadCount_ = got;
    return true;
  }
  // The record's fields are read as any entry's are.
  unsigned char b[12];
  if (!readExact(b, 2, log) || word16(b) == 0) {
    log.addError("Failed to get filename length");
    return false;
  }
  const uint16_t nameLength = word16(b);
  if (!readExact(chunkBuffer_.get(), nameLength, log)) {
    log.addError("Failed to get filename");
    return false;
  }
  if (!readExact(b, 12, log)) {
    log.addError("Failed to get filetime");
    return false;
  }
  // A record that cannot be read as one is ignored, as the entry type was
  // before there were records.
  payload::ChecksumRecord record;
  const unsigned char* text = chunkBuffer_.get();
  uint32_t textLength = nameLength;
  if (encrypted_) {
    if (nameLength > 2 * payload::kMaxRecordText || !decrypt(text, nameLength)) return true;
    text = plain_.getData();
    textLength = plain_.getSize();
  }
  if (!payload::parseChecksumRecord(reinterpret_cast<const char*>(text), textLength, record)) return true;
  if (record.crc32 == lastFileCrc_ && record.size == lastFileSize_) {
    lastChecksum_ = Checksum::kMatched;
    return true;
  }
  lastChecksum_ = Checksum::kMismatched;
  std::string message = std::string("CRC mismatch in ") + entryName.getString();
  message += fileWritten ? ": the extracted file was deleted." : ".";
  log.addError(message.c_str());
  log.addData("recorded", payload::formatChecksumRecord(record.crc32, record.size).c_str());
  log.addData("extracted", payload::formatChecksumRecord(lastFileCrc_, lastFileSize_).c_str());
  return true;
}

bool SimpleArchive::copyChunks(Output& output, SaProgress* progress, uint64_t headerCount, LogBase& log) {
  if (!chunkBuffer_ || !decoded_.ensureCapacity(payload::kChunkBufferSize)) {
    log.addError("Out of memory for the chunk buffers.");
    return false;
  }
  auto fail = [&log](const char* message) {
    log.addError(message);
    return false;
  };
  Gzip gzip;
  ZipCRC crc;
  crc.reset();
  lastFileSize_ = 0;
  lastFileCrc_ = 0;
  uint64_t carry = headerCount;
  for (;;) {
    unsigned char b[4];
    if (!readExact(b, 4, log)) return fail("Failed to read compressed size.");
    const uint32_t word = word32(b);
    if (word == 0) break;
    const bool stored = (word & payload::kStoredBit) != 0;
    const uint32_t length = word & ~payload::kStoredBit;
    if (length >= payload::kChunkBufferSize) return fail("Too much data.");
    if (length > 0 && !readExact(chunkBuffer_.get(), length, log)) return fail("Failed to read compressed data.");
    const uint64_t add = carry + 4;
    const unsigned char* data = chunkBuffer_.get();
    uint32_t size = length;
    if (encrypted_ && length > 0) {
      if (!decrypt(data, length)) return fail("Failed to decrypt a chunk.");
      data = plain_.getData();
      size = plain_.getSize();
    }
    uint64_t produced;
    if (stored) {
      crc.update(data, size);
      if (size > 0 && output.write(data, size, 1, log) != 1) return fail("Failed to write to the file.");
      produced = size;
    } else {
      DataBuffer input;
      input.borrow(data, size);
      ChunkOutput decoded(output, decoded_, crc, progress);
      const bool ok = gzip.inflateChunkTo(input, decoded) && decoded.flush(log);
      if (decoded.stopped()) return fail(kInterrupted);
      if (decoded.hasFailed()) return fail("Failed to write to the file.");
      if (!ok) return fail("Failed to decompress a chunk.");
      produced = decoded.produced();
    }
    lastFileSize_ += produced;
    lastFileCrc_ = crc.getValue();
    if (progress != nullptr) {
      progress->progress(length + add, produced + add);
      carry = 0;
    } else {
      carry = add;
    }
    if (stopAsked(progress)) return fail(kInterrupted);
  }
  return true;
}
