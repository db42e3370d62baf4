#include "payload/payload_writer.h"

#include <cstring>
#include <memory>

#include "crypto/secure_zero.h"
#include "crypto/zip_crc.h"
#include "payload/integrity_record.h"
#include "payload/payload_format.h"
#include "stream/data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"

PayloadWriter::PayloadWriter(Output& output, int level, uint32_t chunkSize)
    : output_(output),
      level_(level < 0 || level > 9 ? 6 : level),
      chunkSize_(chunkSize == 0 || chunkSize > payload::kMaxChunkData ? kDefaultChunkSize : chunkSize) {}

PayloadWriter::~PayloadWriter() = default;

bool PayloadWriter::containsMarker(const unsigned char* data, size_t n) {
  const uint32_t low = payload::markerLow();
  const uint32_t high = payload::markerHigh();
  const unsigned char marker[8] = {
      static_cast<unsigned char>(low),        static_cast<unsigned char>(low >> 8),
      static_cast<unsigned char>(low >> 16),  static_cast<unsigned char>(low >> 24),
      static_cast<unsigned char>(high),       static_cast<unsigned char>(high >> 8),
      static_cast<unsigned char>(high >> 16), static_cast<unsigned char>(high >> 24)};
  if (data == nullptr || n < 8) return false;
  for (size_t i = 0; i + 8 <= n; ++i) {
    const void* hit = std::memchr(data + i, marker[0], n - 7 - i);
    if (hit == nullptr) return false;
    i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
    if (std::memcmp(data + i, marker, 8) == 0) return true;
  }
  return false;
}

bool PayloadWriter::checkName(const std::string& name, LogBase& log) {
  const char* why = nullptr;
  if (name.empty()) {
    why = "The name is empty.";
  } else if (name.size() > 65535) {
    why = "The name is longer than 65,535 bytes.";
  } else if (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) {
    why = "The name is not relative.";
  } else {
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = name.find_first_of("\\/", start);
      if (end == std::string::npos) end = name.size();
      const std::string part = name.substr(start, end - start);
      if (part.empty() || part == "." || part == "..") {
        why = "The name has an empty, \".\" or \"..\" component.";
        break;
      }
      start = end + 1;
    }
    for (unsigned char c : name) {
      if (c < 0x20) why = "The name has a control character.";
    }
  }
  if (why == nullptr) return true;
  log.addError(why);
  log.addData("filename", name.c_str());
  return false;
}

bool PayloadWriter::put(const void* data, uint32_t n, LogBase& log) {
  if (n == 0) return true;
  if (output_.write(data, 1, n, log) != n) {
    log.addError("Failed to write the payload.");
    return false;
  }
  bytesOut_ += n;
  return true;
}

bool PayloadWriter::putWord(uint32_t v, LogBase& log) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return put(b, 4, log);
}

bool PayloadWriter::putHalf(uint16_t v, LogBase& log) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  return put(b, 2, log);
}

void PayloadWriter::setEncryption(const std::string& password, int keyBits) {
  encrypted_ = true;
  keyBits_ = payload::keyBitsOfCode(payload::keyLengthCode(keyBits));
  DataBuffer key;
  payload::deriveKey(password.data(), static_cast<uint32_t>(password.size()), keyBits_, key);
  cipher_.setKeyLength(keyBits_);
  cipher_.setModeCbc();
  cipher_.setKey(key);
  if (key.getSize() != 0) secureZero(key.getData(), key.getSize());
  if (chunkSize_ > payload::kMaxEncryptedChunkData) chunkSize_ = payload::kMaxEncryptedChunkData;
}

bool PayloadWriter::putItem(const void* data, uint32_t n, Length length, uint32_t flags, LogBase& log) {
  std::unique_ptr<DataBuffer> sealed;
  if (encrypted_) {
    // Each item on its own, from the zero iv, padded to whole blocks.
    DataBuffer plain;
    plain.borrow(data, n);
    sealed = cipher_.encryptBuffer(plain, log);
    if (!sealed || sealed->getSize() == 0) {
      log.addError("Failed to encrypt.");
      return false;
    }
    data = sealed->getData();
    n = sealed->getSize();
  }
  bool ok;
  switch (length) {
    case Length::kByte: {
      const unsigned char b = static_cast<unsigned char>(n);
      ok = n <= 255 && put(&b, 1, log);
      break;
    }
    case Length::kHalf:
      ok = n <= 65535 && putHalf(static_cast<uint16_t>(n), log);
      break;
    default:
      ok = n <= payload::kMaxChunkData && putWord(flags | n, log);
      break;
  }
  if (!ok) {
    log.addError("An item does not fit its length field.");
    return false;
  }
  return n == 0 || put(data, n, log);
}

bool PayloadWriter::begin(const std::vector<std::pair<std::string, std::string>>& given, LogBase& log) {
  std::vector<std::pair<std::string, std::string>> args;
  if (payloadLength_) {
    // First in the table, so that a reader knows it as early as possible;
    // zeros until finish knows the length.
    args.emplace_back(payload::kPayloadLengthArg, payload::formatPayloadLength(0));
  }
  for (const auto& a : given) {
    if (payloadLength_ && a.first == payload::kPayloadLengthArg) {
      log.addError("The argument payloadLength is the payload's own.");
      return false;
    }
    args.push_back(a);
  }
  if (args.size() > static_cast<size_t>(payload::kMaxArgs)) {
    log.addError("A payload holds at most 200 arguments.");
    return false;
  }
  for (const auto& a : args) {
    if (a.first.empty() || a.first.size() > 65535 || a.second.size() > 65535) {
      log.addError("An argument's name must have 1 to 65,535 bytes and its value at most 65,535.");
      log.addData("name", a.first.c_str());
      return false;
    }
  }
  payloadStart_ = output_.currentPosition();
  bytesOut_ = 0;
  // Byte 4: encrypted; byte 5: the key-length code (read but unused when
  // not encrypted).
  const unsigned char header[6] = {1, 0, 0, 0, static_cast<unsigned char>(encrypted_ ? 1 : 0),
                                   encrypted_ ? payload::keyLengthCode(keyBits_) : static_cast<unsigned char>(0)};
  if (!putWord(payload::markerLow(), log) || !putWord(payload::markerHigh(), log) ||
      !put(header, 6, log)) {
    return false;
  }
  for (const auto& a : args) {
    if (!putHalf(static_cast<uint16_t>(a.first.size()), log) ||
        !put(a.first.data(), static_cast<uint32_t>(a.first.size()), log) ||
        !putHalf(static_cast<uint16_t>(a.second.size()), log)) {
      return false;
    }
    if (payloadLength_ && &a == &args.front()) lengthDigitsAt_ = bytesOut_;
    if (!put(a.second.data(), static_cast<uint32_t>(a.second.size()), log)) return false;
  }
  // A full table of 200 records has no terminator: readers stop after 200.
  if (args.size() < static_cast<size_t>(payload::kMaxArgs) && !putHalf(0, log)) return false;
  return !encrypted_ || putItem(payload::kVerifyText, 4, Length::kByte, 0, log);
}

bool PayloadWriter::entryHeader(uint8_t type, const std::string& name, uint64_t localTime,
                                uint32_t attributes, LogBase& log) {
  if (!checkName(name, log)) return false;
  const unsigned char t[1] = {type};
  return putWord(payload::kEntryMarker, log) && put(t, 1, log) &&
         putItem(name.data(), static_cast<uint32_t>(name.size()), Length::kHalf, 0, log) &&
         putWord(static_cast<uint32_t>(localTime), log) && putWord(static_cast<uint32_t>(localTime >> 32), log) &&
         putWord(attributes, log);
}

bool PayloadWriter::addDirectory(const std::string& name, uint64_t localTime, uint32_t attributes,
                                 LogBase& log) {
  if (!entryHeader(payload::kDirectory, name, localTime, attributes, log)) return false;
  if (progress_) progress_(bytesIn_, bytesOut_);
  return true;
}

// Stored when compression does not make the chunk smaller; a chunk is never
// longer than a reader's buffer allows.
bool PayloadWriter::writeChunk(const unsigned char* data, uint32_t n, LogBase& log) {
  if (level_ > 0) {
    packed_.clear();
    PipelineHelp helper;
    uint64_t in = 0, out = 0;
    uint32_t crc = 0;
    if (!helper.compressMemoryToBuffer(data, n, packed_, level_, in, out, crc, log)) {
      log.addError("Failed to compress a chunk.");
      return false;
    }
    if (packed_.getSize() < n && packed_.getSize() <= chunkSize_) {
      ++chunksCompressed_;
      return putItem(packed_.getData(), packed_.getSize(), Length::kWord, 0, log);
    }
  }
  ++chunksStored_;
  return putItem(data, n, Length::kWord, payload::kStoredBit, log);
}

bool PayloadWriter::addFile(const std::string& name, uint64_t localTime, uint32_t attributes,
                            DataSource& source, LogBase& log) {
  if (!entryHeader(payload::kFile, name, localTime, attributes, log)) return false;
  if (!raw_.ensureCapacity(chunkSize_)) {
    log.addError("Out of memory for a chunk.");
    return false;
  }
  ZipCRC crc;
  crc.reset();
  uint64_t size = 0;
  for (;;) {
    // Fill a whole chunk: sources may deliver less than asked.
    uint32_t filled = 0;
    while (filled < chunkSize_ && !source.endOfStream()) {
      uint32_t got = 0;
      if (!source.getNextChunk(raw_.getData() + filled, chunkSize_ - filled, got, log)) {
        if (got == 0 && source.endOfStream()) break;
        log.addError("Failed to read the file to pack.");
        log.addData("filename", name.c_str());
        return false;
      }
      filled += got;
    }
    if (filled == 0) break;
    if (checksums_) crc.update(raw_.getData(), filled);
    size += filled;
    if (!writeChunk(raw_.getData(), filled, log)) return false;
    bytesIn_ += filled;
    if (progress_) progress_(bytesIn_, bytesOut_);
    if (filled < chunkSize_) break;
  }
  if (!putWord(0, log)) return false;
  if (!checksums_) return true;
  const std::string record = payload::formatChecksumRecord(crc.getValue(), size);
  const unsigned char t[1] = {payload::kChecksumRecordType};
  return putWord(payload::kEntryMarker, log) && put(t, 1, log) &&
         putItem(record.data(), static_cast<uint32_t>(record.size()), Length::kHalf, 0, log) &&
         putWord(0, log) && putWord(0, log) && putWord(0, log);
}

bool PayloadWriter::finish(LogBase& log) {
  const unsigned char end[1] = {payload::kEndOfArchive};
  return putWord(payload::kEntryMarker, log) && put(end, 1, log) && (!payloadLength_ || fillInPayloadLength(log));
}

bool PayloadWriter::fillInPayloadLength(LogBase& log) {
  const std::string digits = payload::formatPayloadLength(bytesOut_);
  const uint64_t at = payloadStart_ + lengthDigitsAt_;
  // An output that cannot go back (the plain Output moves nowhere) must not
  // get the digits at its end.
  if (!output_.seekAbsolute(at, log) || output_.currentPosition() != at ||
      output_.write(digits.data(), 1, static_cast<uint32_t>(digits.size()), log) != digits.size() ||
      !output_.seekToEnd(log)) {
    log.addError("Failed to fill in the payload's length.");
    return false;
  }
  return true;
}
