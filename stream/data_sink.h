// DataSink: the receiving end of a data pipeline. Codecs push the bytes they
// produce into a sink; the concrete sinks pass them to an Output, append
// them to a DataBuffer, drop them, or keep them in a ring for the next
// processor.
//
// Every sink can keep the CRC-32 of what it accepted, count it, and report
// it to a progress monitor whose abort flag tells the producer to stop.
// Those duties belong to the concrete sinks' putData; the base only holds
// the state.
//
// The base class itself takes nothing: putData fails, no space is granted,
// nothing is pending. The order of the virtual slots below is part of the
// interface.
#pragma once

#include <cstdint>

#include "crypto/zip_crc.h"

class ProgressMonitor;

class DataSink {
 public:
  DataSink();
  virtual ~DataSink();
  DataSink(const DataSink&) = delete;
  DataSink& operator=(const DataSink&) = delete;

  // Accepts numBytes bytes at data; false when they were not all taken.
  virtual bool putData(const void* data, uint32_t numBytes);
  virtual uint64_t getNumBytesReceived() const;
  // Bytes held inside and not yet passed on.
  virtual uint64_t getNumBytesPending() const;
  // How many bytes the sink takes now; false when it takes nothing.
  virtual bool getSpaceAvailable(uint32_t& numBytes);

  // Set by the producer when no more bytes will come.
  void setEndOfInput() { endOfInput_ = true; }
  bool isEndOfInput() const { return endOfInput_; }
  // Not owned; may be null.
  void setProgressMonitor(ProgressMonitor* monitor) { progressMonitor_ = monitor; }
  // Turning the CRC on does not restart it; it runs from construction.
  void setComputeCrc(bool on) { computeCrc_ = on; }
  // The CRC-32 of the bytes accepted so far while computeCrc was on.
  uint32_t getCrc32() const { return crc_.getValue(); }
  // True when a progress monitor is attached and has been asked to abort.
  bool isAborted() const;

 protected:
  uint64_t numReceived_ = 0;
  bool endOfInput_ = false;
  ProgressMonitor* progressMonitor_ = nullptr;
  bool computeCrc_ = false;
  ZipCRC crc_;
};
