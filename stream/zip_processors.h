// The pipeline stages of ZIP's traditional encryption.
//
// ZipDecodeProcessor passes bytes through while removing the traditional
// PKWARE encryption with a PwdProtect that its caller has prepared (keys
// initialised and advanced over the 12-byte header by checkHeader).
// ZipCrcProcessor passes bytes through while computing their CRC-32, or,
// with pwdProtect (and no other encryption), while adding the traditional
// encryption: a 12-byte header made from knownCrc, then every byte
// encrypted. DeflateProcessor (deflate_processor.h) encrypts its compressed
// bytes the same way, through PwdHeaderOut.
//
// Both stages work in pull mode (a source attached) and push mode (an
// upstream stage writes into their ring), as CrcProcessor does. Bytes are
// transformed in place just before they go to the sink, so a sink that
// grants little space never sees a byte twice or out of order.
#pragma once

#include <cstdint>

#include "stream/data_processor.h"
#include "stream/pwd_protect.h"

// The encryption header on its way to a sink. It goes out before the first
// data byte, in as many pieces as the sink's space allows, and for an empty
// entry too: an encrypted entry always starts with its header.
class PwdHeaderOut {
 public:
  // Sets the password on pwd and makes the header for crc (which also
  // initialises pwd's keys for the data). Once per transfer.
  bool make(PwdProtect& pwd, const StringBuffer& password, uint32_t crc);
  bool made() const { return made_; }
  // Header bytes not yet taken by the sink.
  uint32_t pending() const { return made_ ? PwdProtect::kHeaderSize - sent_ : 0; }
  // Passes on what the sink takes of the header, counting it in numBytesOut.
  // False when the sink refuses bytes it said it had room for.
  bool flush(DataSink& sink, uint64_t& numBytesOut);
  void reset();

 private:
  unsigned char header_[PwdProtect::kHeaderSize] = {};
  uint32_t sent_ = 0;
  bool made_ = false;
};

// The common pull and push loops of the two pass-through stages.
class ZipPassProcessor : public DataProcessor {
 public:
  uint64_t getNumBytesReceived() const override { return numBytesIn_; }
  // The ring's bytes, the bytes waiting in the work buffer (pull mode) and
  // any header bytes not yet passed on.
  uint64_t getNumBytesPending() const override;
  int pump() override;
  uint64_t getNumBytesOut() const { return numBytesOut_; }

 protected:
  // Zeroes the counters and the waiting bytes.
  void resetCounts();
  // Before anything moves in a pump: false stops the pipeline.
  virtual bool prepare() { return true; }
  // Called on bytes as they come in (pull mode) or leave the ring (push
  // mode), before transform.
  virtual void observe(const unsigned char*, uint32_t) {}
  // In place, just before the bytes go to the sink.
  virtual void transform(unsigned char*, uint32_t) {}

  PwdHeaderOut header_;
  uint64_t numBytesIn_ = 0;
  uint64_t numBytesOut_ = 0;

 private:
  int pull();
  int push();
  bool passOn(unsigned char* p, uint32_t n);

  uint32_t waitingStart_ = 0;
  uint32_t waitingLen_ = 0;
};

class ZipDecodeProcessor : public ZipPassProcessor {
 public:
  ZipDecodeProcessor();
  ~ZipDecodeProcessor() override;

  const char* getProcessorName() override { return "PassThruProcessor"; }
  void beginProcessing() override { resetCounts(); }
  void endProcessing() override {}

  // Not owned; null passes the bytes through unchanged.
  void setDecryptor(PwdProtect* decryptor) { decryptor_ = decryptor; }

 protected:
  void transform(unsigned char* p, uint32_t n) override;

 private:
  PwdProtect* decryptor_ = nullptr;
};

class ZipCrcProcessor : public ZipPassProcessor {
 public:
  ZipCrcProcessor();
  ~ZipCrcProcessor() override;

  const char* getProcessorName() override { return "CrcProcessor"; }
  void beginProcessing() override;
  void endProcessing() override;

  // knownCrc when encrypting (the header was made from it), else the
  // CRC-32 of the bytes passed through.
  uint32_t getCrc() const { return pwdProtect ? knownCrc : result_; }

 protected:
  bool prepare() override;
  void observe(const unsigned char* p, uint32_t n) override;
  void transform(unsigned char* p, uint32_t n) override;

 private:
  bool encrypting() const { return pwdProtect && encryption == 0; }

  PwdProtect encryptor_;
  ZipCRC processorCrc_;
  uint32_t result_ = 0;
};
