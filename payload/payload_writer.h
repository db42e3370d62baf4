// PayloadWriter: writes the payload container that a stub reads, the
// reader's format the other way round.
//
//   PayloadWriter w(output, level, chunkSize);
//   w.begin(args, log);                        marker, header, arguments
//   w.addDirectory("sub", time, attrs, log);   names relative, "\" separated
//   w.addFile("sub\\a.txt", time, attrs, source, log);
//   w.finish(log);                             end-of-archive entry
//
// A file's bytes stream from its source in chunks of chunkSize bytes, each
// compressed on its own, or stored when compression does not make it
// smaller; memory stays bounded whatever the file's size. Times are
// FILETIME in the packing machine's local time, as readers expect them.
//
// Unless switched off, every file entry is followed by its checksum record
// and the argument table begins with the payload's length, filled in by
// finish (payload/integrity_record.h): the output must then be able to go
// back to it (a file or a memory buffer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/data_buffer.h"
#include "crypto/aes_cipher.h"
#include "log/log_base.h"

class DataSource;
class Output;

class PayloadWriter {
 public:
  static constexpr uint32_t kDefaultChunkSize = 1048576;

  // level: DEFLATE level 0-9 (0 stores every chunk). chunkSize: 1 to
  // payload::kMaxChunkData uncompressed bytes per chunk.
  PayloadWriter(Output& output, int level, uint32_t chunkSize);
  virtual ~PayloadWriter();

  // Told the source bytes taken and the payload bytes written after every
  // chunk and entry.
  void setProgress(std::function<void(uint64_t in, uint64_t out)> progress) { progress_ = std::move(progress); }

  // Encrypts the payload with AES in CBC (key length 128, 192 or 256 bits)
  // under a key derived from password (its bytes as the stub will compare
  // them: the ANSI code page's). Before begin. Chunks then hold at most
  // payload::kMaxEncryptedChunkData bytes, so that their ciphertext fits.
  void setEncryption(const std::string& password, int keyBits);
  bool encrypted() const { return encrypted_; }

  // A checksum record behind every file (on by default). Before addFile.
  void setChecksums(bool on) { checksums_ = on; }
  // The "payloadLength" argument (on by default). Before begin.
  void setPayloadLength(bool on) { payloadLength_ = on; }

  // True when data holds the eight marker bytes anywhere: a stub like that
  // would be read from the wrong place.
  static bool containsMarker(const unsigned char* data, size_t n);

  // At most 200 arguments (199 with the payload's length, whose name they
  // must not use); names 1 to 65,535 bytes, values up to 65,535.
  bool begin(const std::vector<std::pair<std::string, std::string>>& args, LogBase& log);
  // name: UTF-8, relative, "\" separators, no "." or ".." components.
  bool addDirectory(const std::string& name, uint64_t localTime, uint32_t attributes, LogBase& log);
  bool addFile(const std::string& name, uint64_t localTime, uint32_t attributes, DataSource& source,
               LogBase& log);
  // The end-of-archive entry, then the payload's length is filled in.
  bool finish(LogBase& log);

  uint64_t bytesIn() const { return bytesIn_; }
  uint64_t bytesOut() const { return bytesOut_; }
  uint64_t chunksStored() const { return chunksStored_; }
  uint64_t chunksCompressed() const { return chunksCompressed_; }

  // The checks a name must pass; the reason is logged.
  static bool checkName(const std::string& name, LogBase& log);

 private:
  bool put(const void* data, uint32_t n, LogBase& log);
  bool putWord(uint32_t v, LogBase& log);
  bool putHalf(uint16_t v, LogBase& log);
  bool entryHeader(uint8_t type, const std::string& name, uint64_t localTime, uint32_t attributes,
                   LogBase& log);
  bool writeChunk(const unsigned char* data, uint32_t n, LogBase& log);
  bool fillInPayloadLength(LogBase& log);
  // Puts n bytes, encrypted when the payload is: with a 2-byte length
  // before them (names), or a size word carrying flags (chunks), or a
  // 1-byte length (the verification block).
  enum class Length { kByte, kHalf, kWord };
  bool putItem(const void* data, uint32_t n, Length length, uint32_t flags, LogBase& log);

  Output& output_;
  int level_;
  uint32_t chunkSize_;
  std::function<void(uint64_t, uint64_t)> progress_;
  bool encrypted_ = false;
  bool checksums_ = true;
  bool payloadLength_ = true;
  // Where the payload began in the output, and where in it the length's
  // digits stand.
  uint64_t payloadStart_ = 0;
  uint64_t lengthDigitsAt_ = 0;
  int keyBits_ = 256;
  AesCipher cipher_;
  DataBuffer raw_;
  DataBuffer packed_;
  uint64_t bytesIn_ = 0;
  uint64_t bytesOut_ = 0;
  uint64_t chunksStored_ = 0;
  uint64_t chunksCompressed_ = 0;
};
