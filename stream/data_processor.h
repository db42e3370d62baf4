// Pipeline stages: a DataProcessor pulls bytes from a DataSource (pull
// mode) or takes them from its own ring, into which the stage before it
// writes (push mode), transforms them and pushes them into the next sink.
// CrcProcessor passes bytes on unchanged and keeps their CRC-32.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string_buffer.h"
#include "core/tavlin_object.h"
#include "crypto/zip_crc.h"
#include "stream/data_sinks.h"

class DataSource;

// The encryption settings of a ZIP operation, copied into every processor
// built for it.
class ZipCryptParams {
 public:
  ZipCryptParams();
  virtual ~ZipCryptParams();
  void copyCryptParams(const ZipCryptParams& other);

  int encryption = 0;  // 0 none, 4 WinZip AES, 1-3 by cipher type
  int keyLength = 128;  // AES key bits
  StringBuffer password;
  bool pwdProtect = false;  // traditional PKWARE encryption
  uint32_t knownCrc = 0;
};

class DataProcessor : public MemoryDataSink, public TavlinObject, public ZipCryptParams {
 public:
  // The ring that an upstream stage writes into.
  static constexpr int kRingSize = 50000;

  DataProcessor();
  ~DataProcessor() override;

  virtual const char* getProcessorName() { return "nothing"; }
  virtual void beginProcessing() {}
  virtual void endProcessing() {}
  // One unit of work: 0 to go on, -1 on failure.
  virtual int pump() { return 0; }

  void setSink(DataSink* sink) { sink_ = sink; }
  void setSource(DataSource* source) { source_ = source; }
  // size + 4 bytes, owned; false when they cannot be had.
  bool allocWorkBuffer(uint32_t size);
  // A borrowed buffer of size bytes.
  void useWorkBuffer(unsigned char* buffer, uint32_t size);
  bool hasFailed() const { return failed_; }
  // The source's end; true without a source.
  bool sourceAtEnd();
  const StringBuffer& name() const { return name_; }

 protected:
  // Pull mode: fills the work buffer from the source; got tells how many
  // bytes came. False when the read fails (a memory source's false for the
  // read that finds its end is no failure).
  bool fillWorkBuffer(uint32_t& got);

  StringBuffer name_;
  std::unique_ptr<unsigned char[]> ownedWorkBuffer_;
  unsigned char* workBuffer_ = nullptr;
  uint32_t workBufferSize_ = 0;
  DataSource* source_ = nullptr;
  DataSink* sink_ = nullptr;
  bool failed_ = false;
};

class CrcProcessor : public DataProcessor {
 public:
  CrcProcessor();
  ~CrcProcessor() override;

  uint64_t getNumBytesReceived() const override { return numBytesIn_; }
  uint64_t getNumBytesPending() const override;
  const char* getProcessorName() override { return "CrcProcessor"; }
  void beginProcessing() override;
  void endProcessing() override;
  int pump() override;

  uint32_t getCrc() const { return result_; }
  uint64_t getNumBytesOut() const { return numBytesOut_; }

 private:
  int pull();
  int push();
  // Passes n bytes on to the sink; false when the sink refuses them.
  bool passOn(const unsigned char* p, uint32_t n);

  ZipCRC processorCrc_;
  uint32_t result_ = 0;
  uint64_t numBytesIn_ = 0;
  uint64_t numBytesOut_ = 0;
  uint32_t waitingStart_ = 0;  // bytes read in pull mode, not yet passed on
  uint32_t waitingLen_ = 0;
};
