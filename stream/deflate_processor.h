// DeflateProcessor: the pipeline stage that compresses into raw DEFLATE.
// It takes its input from its source (pull mode) or from its own ring
// (push mode), runs the encoder into a 25,000-byte output buffer and passes
// the compressed bytes on to its sink, keeping the CRC-32 (computeCrc)
// and the Adler-32 (zlibMode) of the uncompressed bytes.
//
// With pwdProtect (and no other encryption) the compressed bytes get the
// traditional ZIP encryption: the 12-byte header made from knownCrc goes
// out first, then every compressed byte encrypted in place just before it
// is passed on. No CRC is computed then: the header needed it beforehand.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/zip_crc.h"
#include "stream/data_processor.h"
#include "stream/zee_deflate.h"
#include "stream/zip_processors.h"

class DeflateProcessor : public DataProcessor {
 public:
  static constexpr uint32_t kOutputBufferSize = 25000;

  DeflateProcessor(int level, bool computeCrc, bool zlibMode);
  ~DeflateProcessor() override;

  uint64_t getNumBytesReceived() const override { return numBytesIn_; }
  // The ring's bytes, the input the encoder still holds (pull mode), the
  // compressed bytes and header bytes not yet passed on, and one while the
  // encoder has not finished.
  uint64_t getNumBytesPending() const override;
  const char* getProcessorName() override { return "DeflateProcessor"; }
  // Makes a fresh encoder and zeroes the counts and checksums.
  void beginProcessing() override;
  void endProcessing() override;
  int pump() override;

  // knownCrc under traditional encryption, else the CRC-32 of the input
  // (0 without computeCrc).
  uint32_t getCrc() const { return pwdProtect ? knownCrc : result_; }
  uint64_t getNumBytesOut() const { return numBytesOut_; }
  uint32_t getAdler32() const { return adler_; }
  bool encoderFinished() const { return finished_; }

 private:
  int pull();
  int push();
  // One encoder step into the whole output buffer.
  bool runEncoder(bool atEnd);
  // Passes on what the sink takes of the waiting compressed bytes; false
  // when the sink refuses them.
  bool passOn();
  // Checksums of n input bytes the encoder has taken.
  void account(const unsigned char* data, uint32_t n);
  bool encrypting() const { return pwdProtect && encryption == 0; }

  int level_;
  bool computeCrc_;
  bool zlibMode_;
  std::unique_ptr<ZeeStream> encoder_;
  std::unique_ptr<unsigned char[]> output_;
  uint32_t waiting_ = 0;   // compressed bytes in output_
  uint32_t passedOn_ = 0;  // of those, already given to the sink
  ZipCRC processorCrc_;
  uint32_t adler_ = 1;
  uint64_t numBytesIn_ = 0;
  uint64_t numBytesOut_ = 0;
  bool finished_ = false;
  uint32_t result_ = 0;
  PwdProtect encryptor_;
  PwdHeaderOut header_;
};
