// DataSource: delivers bytes to the codecs in caller-sized pieces, from a
// file (FileDataSource) or from memory (MemoryDataSource). A plain
// DataSource behaves as an empty one.
//
// Sources never buffer on their own: each call goes straight to the file
// handle or to memory.
#pragma once

#include <cstdint>

#include "crypto/zip_crc.h"
#include "log/log_base.h"

class Output;
class ProgressMonitor;

class DataSource {
 public:
  DataSource();
  virtual ~DataSource();
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  // Up to size bytes into buffer; numRead tells how many came.
  virtual bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log);
  // The same without moving on.
  virtual bool peekChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log);
  virtual bool endOfStream();
  virtual bool seekAbsolute(uint64_t position, LogBase& log);
  virtual bool seekRelative(int64_t offset, LogBase& log);
  virtual int64_t currentPosition();
  virtual void rewind();
  // Finds value as a little-endian 32-bit word at or after the current
  // position; offset is where it starts, counted from there, and the source
  // then stands just after it.
  virtual bool findUint32(uint32_t value, uint64_t& offset, LogBase& log);
  // Reads and discards count bytes (sources that can seek, seek).
  virtual bool skipBytes(uint64_t count, LogBase& log);

  uint64_t totalRead() const { return totalRead_; }
  void setProgressMonitor(ProgressMonitor* monitor) { monitor_ = monitor; }
  ProgressMonitor* progressMonitor() const { return monitor_; }

  // Copies everything from the current position to output in 20,000-byte
  // pieces, reporting to monitor (may be null).
  bool copyToOutput(Output& output, ProgressMonitor* monitor, LogBase& log);

  // Optional transfer-rate bookkeeping: delivered bytes are added to
  // *counter, and *bytesPerSecond is kept up to date from startTick.
  void setRateCounters(uint64_t* counter, uint32_t startTick, uint64_t* bytesPerSecond);

  // Running CRC of the bytes delivered (FileDataSource while crcEnabled;
  // MemoryDataSource over all its bytes when asked at setData).
  ZipCRC crc;
  bool crcEnabled = true;

 protected:
  // A delivery of n bytes: rate bookkeeping, totalRead and the monitor.
  // False (with "Aborted by application" logged) when the monitor asks to
  // abort.
  void countRate(uint32_t n);
  bool reportDelivery(uint32_t n, LogBase& log);

  uint64_t totalRead_ = 0;
  ProgressMonitor* monitor_ = nullptr;

 private:
  uint64_t* rateCounter_ = nullptr;
  uint32_t rateStartTick_ = 0;
  uint64_t* rateOut_ = nullptr;
};
