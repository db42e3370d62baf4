// Output: receives bytes from the codecs and sends them to a file
// (OutputFile), into a DataBuffer (OutputDataBuffer) or nowhere (a plain
// Output, which discards everything and reports success).
//
// Callers write n bytes either as item size 1 x item count n (result n on
// success) or as item size n x item count 1 (result 1).
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "fs/tavlin_handle.h"
#include "log/log_base.h"

class ProgressMonitor;

class Output {
 public:
  Output();
  virtual ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Items written: itemCount on success, fewer (0) on failure.
  virtual uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log);
  virtual uint32_t writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount, LogBase& log);
  virtual bool seekToEnd(LogBase& log);
  virtual bool seekAbsolute(uint64_t position, LogBase& log);
  virtual uint64_t currentPosition();
  virtual bool resetOutput(LogBase& log);
  // text := a short name of the output kind.
  virtual void describe(StringBuffer& text);
  virtual void copyContentTo(DataBuffer& buffer);
  virtual DataBuffer* dataBuffer();
  virtual bool hasFailed();
  virtual bool reserve(uint32_t n);

  uint32_t write(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) {
    return writeBytes(data, itemSize, itemCount, log);
  }
  void setProgressMonitor(ProgressMonitor* monitor) { monitor_ = monitor; }

 protected:
  ProgressMonitor* monitor_ = nullptr;
};

class OutputFile : public Output {
 public:
  OutputFile();
  ~OutputFile() override;

  // Deletes any file at path and creates it empty, for reading and
  // writing, unshared. Position and size stay as they were.
  bool createFile(const XString& path, LogBase& log);
  // Takes over an open handle; the giver is left closed.
  void takeHandle(TavlinHandle& handle) { handle_.takeFrom(handle); }

  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override;
  uint32_t writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount, LogBase& log) override;
  bool seekToEnd(LogBase& log) override;
  bool seekAbsolute(uint64_t position, LogBase& log) override;
  uint64_t currentPosition() override { return position_; }
  bool resetOutput(LogBase& log) override;
  void describe(StringBuffer& text) override;

  uint64_t size() const { return size_; }
  TavlinHandle& handle() { return handle_; }

 private:
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  XString path_;
  TavlinHandle handle_;
};

class OutputDataBuffer : public Output {
 public:
  // target may be null: every write then fails. Writes append after what
  // target already holds.
  explicit OutputDataBuffer(DataBuffer* target);
  ~OutputDataBuffer() override;

  // Past rerouteSize bytes (0: never), the content moves to a file at
  // path and every later operation goes there.
  void setReroute(uint32_t rerouteSize, const XString& path);
  bool rerouted() const { return rerouted_; }

  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override;
  uint32_t writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount, LogBase& log) override;
  bool seekToEnd(LogBase& log) override;
  bool seekAbsolute(uint64_t position, LogBase& log) override;
  uint64_t currentPosition() override;
  bool resetOutput(LogBase& log) override;
  void describe(StringBuffer& text) override;
  void copyContentTo(DataBuffer& buffer) override;
  DataBuffer* dataBuffer() override { return target_; }
  bool hasFailed() override { return failed_; }
  bool reserve(uint32_t n) override;

 private:
  DataBuffer* target_;
  uint32_t writeIndex_;
  bool failed_ = false;
  uint32_t rerouteSize_ = 0;
  XString reroutePath_;
  bool rerouted_ = false;
  std::unique_ptr<OutputFile> rerouteFile_;
  bool rerouteFailed_ = false;
};
