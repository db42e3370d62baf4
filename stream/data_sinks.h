// The concrete sinks: into an Output, into a DataBuffer, nowhere, and into
// a ring for the next pipeline stage.
#pragma once

#include "core/data_buffer.h"
#include "log/log_base.h"
#include "stream/data_sink.h"
#include "stream/streaming_buffer.h"

class Output;

// Writes what it accepts through an Output. A short write fails this call
// and, the output forgotten, every later one.
class FileDataSink : public DataSink {
 public:
  FileDataSink();
  ~FileDataSink() override;
  void setOutput(Output* output) { output_ = output; }
  // The log writes explain themselves in; none: a discarding one.
  void setLog(LogBase* log) { log_ = log; }
  bool writeFailed() const { return writeFailed_; }

  bool putData(const void* data, uint32_t numBytes) override;
  bool getSpaceAvailable(uint32_t& numBytes) override;

 private:
  Output* output_ = nullptr;
  LogBase* log_ = nullptr;
  bool writeFailed_ = false;
};

// Appends to a DataBuffer (not owned); refuses everything without one.
class DataBufferSink : public DataSink {
 public:
  DataBufferSink();
  ~DataBufferSink() override;
  void setDataBuffer(DataBuffer* buffer) { target_ = buffer; }

  bool putData(const void* data, uint32_t numBytes) override;
  bool getSpaceAvailable(uint32_t& numBytes) override;

 private:
  DataBuffer* target_ = nullptr;
};

// Discards, counting and checksumming as usual.
class NullDataSink : public DataSink {
 public:
  NullDataSink();
  ~NullDataSink() override;
  bool putData(const void* data, uint32_t numBytes) override;
  bool getSpaceAvailable(uint32_t& numBytes) override;
};

// Keeps what fits in its ring until the owner passes it on.
class MemoryDataSink : public DataSink {
 public:
  MemoryDataSink();
  ~MemoryDataSink() override;
  bool putData(const void* data, uint32_t numBytes) override;
  bool getSpaceAvailable(uint32_t& numBytes) override;

  StreamingBuffer& ring() { return ring_; }

 protected:
  // Counts, CRC and progress of n accepted bytes.
  void accept(uint32_t n);

  StreamingBuffer ring_;
};
