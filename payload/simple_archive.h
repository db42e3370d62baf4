// SimpleArchive: reads the payload container from a DataSource, forward
// only, and writes its entries relative to the current directory.
//
// The calling order is fixed: setSource, findMarker, readHeader, readArgs,
// any number of getArg, then (encrypted payloads) setPassword and
// verifyPassword, then extractNext until it fails or reports the end.
//
// Names are checked before anything is created (payload/entry_name.h),
// and the full path is checked once more against the extraction directory
// (the current directory): an entry that fails either is refused with
// "Unsafe entry name.", nothing is created for it, its chunks are read
// past and the next entry follows; lastEntryRefused tells the caller. A
// chunk that does not decode, a write that fails or any other failure
// after the file was created ends the entry with failure and deletes the
// partly written file; so does a stop that the progress object asks for
// (SaProgress::cancelled). Decoded data reaches the file a piece at a
// time, so memory stays bounded whatever a chunk expands to.
//
// A file's bytes are checked against the checksum record that follows its
// entry (payload/integrity_record.h), in a test-only run too: a CRC-32 or
// size that differs fails the entry with "CRC mismatch in NAME...", the
// file is deleted and lastEntryDamaged tells the caller, which may go on
// with the next entry. To see whether a record follows, the reader takes
// the next entry's marker and type ahead of time and keeps them for the
// next call when they are something else.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"
#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "crypto/aes_cipher.h"
#include "crypto/hash_map.h"
#include "encoding/x_string.h"
#include "log/log_base.h"

class DataSource;
class Output;

// Told, after each directory entry and each chunk, the payload bytes
// consumed and the bytes produced since the last call; asked whether the
// extraction is to stop.
class SaProgress {
 public:
  virtual ~SaProgress();
  virtual void progress(uint64_t consumed, uint64_t produced);
  // Asked before each entry, after each chunk and after each piece of
  // decoded data passed to the file: true stops the extraction there. The
  // entry fails with "Extraction was interrupted." and its partial file is
  // deleted. By default never.
  virtual bool cancelled();
};

class SimpleArchive {
 public:
  SimpleArchive();
  virtual ~SimpleArchive();
  SimpleArchive(const SimpleArchive&) = delete;
  SimpleArchive& operator=(const SimpleArchive&) = delete;

  // Not owned.
  void setSource(DataSource* source) { source_ = source; }
  // Positions the source just after the payload marker.
  bool findMarker();
  // errorText is cleared, and holds the reason on failure.
  bool readHeader(StringBuffer& errorText);
  bool readArgs();
  // out := the argument's value as UTF-8; false (out empty) when absent.
  bool getArg(const char* name, XString& out);

  void setPassword(const char* text) { password_.setString(text); }
  // Sets the cipher up from the password and checks the verification
  // block. verifyBlock is the caller's: empty on the first call, which
  // reads the block from the payload and keeps its ciphertext there, so
  // that later attempts do not read the payload again.
  bool verifyPassword(LogBase& log, DataBuffer& verifyBlock);
  // key := MD5(text), then MD5(text "2") in full (256-bit keys) or its
  // first 8 bytes (192-bit keys); text's bytes without a terminator.
  void deriveKey(const StringBuffer& text, DataBuffer& key) const;

  // Reads and carries out one entry. testOnly decodes everything and
  // writes nothing. atEnd is set at the end-of-archive entry.
  bool extractNext(bool testOnly, bool& atEnd, SaProgress* progress, StringBuffer& name,
                   bool& isDirectory, ExtPtrArray* undoList, bool& skipped, LogBase& log);

  bool encrypted() const { return encrypted_; }
  // The bytes the last file entry decoded to, and their CRC-32.
  uint64_t lastFileSize() const { return lastFileSize_; }
  uint32_t lastFileCrc() const { return lastFileCrc_; }
  // What the checksum record behind the last file entry said.
  enum class Checksum { kNone, kMatched, kMismatched };
  Checksum lastChecksum() const { return lastChecksum_; }
  // The last extractNext found a file whose bytes differ from its checksum
  // record ("CRC mismatch in" and the name are in the log) and deleted
  // it. It returned true, so that the caller may go on; the extraction as
  // a whole has failed.
  bool lastEntryDamaged() const { return lastChecksum_ == Checksum::kMismatched; }
  int keyBits() const { return keyBits_; }
  // The last extractNext refused its entry for its name ("Unsafe entry
  // name." is in the log). It returned true with skipped set, so that the
  // caller may go on; the extraction as a whole has failed.
  bool lastEntryRefused() const { return entryRefused_; }

 private:
  // Exactly n bytes, or false; the bytes taken ahead come first.
  bool readExact(void* buffer, uint32_t n, LogBase& log);
  bool extractFile(bool testOnly, SaProgress* progress, const StringBuffer& entryName, const XString& path,
                   uint32_t attributes, uint64_t headerCount, bool& skipped, LogBase& log);
  // After a file's zero word: reads the checksum record behind it, if one
  // follows, and compares it with the file's CRC-32 and size. False when
  // the payload ends inside the record (the reason is logged).
  bool checkRecord(const StringBuffer& entryName, bool fileWritten, LogBase& log);
  // Reads the chunks of a file entry up to its zero word into output
  // (stored ones as they are, the others decoded), with the progress calls.
  bool copyChunks(Output& output, SaProgress* progress, uint64_t headerCount, LogBase& log);
  bool refuseEntry(bool isFile, SaProgress* progress, const StringBuffer& entryName, uint64_t headerCount,
                   StringBuffer& name, bool& isDirectory, bool& skipped, bool& atEnd, LogBase& log);
  // Decrypts n bytes of ciphertext into plain_. False when they cannot be
  // the ciphertext of anything (not whole blocks, a refused padding).
  bool decrypt(const unsigned char* data, uint32_t n);

  HashMap args_;
  DataSource* source_ = nullptr;
  bool encrypted_ = false;
  int keyBits_ = 128;
  StringBuffer password_;
  AesCipher cipher_;
  DataBuffer plain_;  // a decrypted name or chunk
  std::unique_ptr<unsigned char[]> chunkBuffer_;
  DataBuffer decoded_;
  uint64_t lastFileSize_ = 0;
  uint32_t lastFileCrc_ = 0;
  Checksum lastChecksum_ = Checksum::kNone;
  bool entryRefused_ = false;
  // An entry's marker and type, read ahead by checkRecord.
  unsigned char ahead_[5] = {};
  uint32_t aheadCount_ = 0;
};
