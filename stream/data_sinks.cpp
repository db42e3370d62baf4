/*
 * Implements the four concrete sinks. Each one checksums its input while computeCrc is on, reports
 * accepted bytes to the progress monitor, and counts them in numReceived_. FileDataSink writes
 * through an Output and grants a large fixed amount of space. DataBufferSink appends to a
 * DataBuffer. NullDataSink discards. MemoryDataSink stores what fits in its ring, and its granted
 * space is the ring's free room.
 */
#include "stream/data_sinks.h"

#include "stream/output.h"
#include "stream/progress_monitor.h"

namespace {
constexpr uint32_t kUnlimitedSpace = 999999999;

// The abort flag returned here is ignored. The monitor keeps the request, and DataSink::isAborted
// reads it back.
void report(ProgressMonitor* monitor, uint32_t n) {
  if (monitor == nullptr) return;
  bool abort = false;
  monitor->consumed(n, abort);  // an abort request stays in the monitor
}
}  // namespace

// ---- FileDataSink -------------------------------------------------------------

FileDataSink::FileDataSink() = default;
FileDataSink::~FileDataSink() = default;

bool FileDataSink::putData(const void* data, uint32_t numBytes) {
  if (output_ == nullptr) return false;
  if (numBytes == 0) return true;
  // A null pointer with a nonzero count is refused, but a zero count succeeds even then.
  if (data == nullptr) return false;
  if (computeCrc_) crc_.update(data, numBytes);
  LogNull quiet;
  const uint32_t written = output_->write(data, 1, numBytes, log_ != nullptr ? *log_ : quiet);
  // After a short write the output is forgotten, so every later call fails at the first check, and
  // writeFailed reports what happened.
  if (written != numBytes) {
    writeFailed_ = true;
    output_ = nullptr;
    return false;
  }
  // Progress and the count only move after the whole piece has been written.
  report(progressMonitor_, numBytes);
  numReceived_ += numBytes;
  return true;
}

bool FileDataSink::getSpaceAvailable(uint32_t& numBytes) {
  numBytes = kUnlimitedSpace;
  return true;
}

// ---- DataBufferSink -------------------------------------------------------------

DataBufferSink::DataBufferSink() = default;
DataBufferSink::~DataBufferSink() = default;

bool DataBufferSink::putData(const void* data, uint32_t numBytes) {
  if (target_ == nullptr) return false;
  if (numBytes == 0) return true;
  // If the append fails, nothing is counted or checksummed.
  if (data == nullptr || !target_->append(data, numBytes)) return false;
  if (computeCrc_) crc_.update(data, numBytes);
  report(progressMonitor_, numBytes);
  numReceived_ += numBytes;
  return true;
}

bool DataBufferSink::getSpaceAvailable(uint32_t& numBytes) {
  // The grant is fixed and does not look at how much the buffer holds.
  numBytes = 2147483647u;
  return true;
}

// ---- NullDataSink ----------------------------------------------------------------

NullDataSink::NullDataSink() = default;
NullDataSink::~NullDataSink() = default;

bool NullDataSink::putData(const void* data, uint32_t numBytes) {
  // Null data is a no-op that succeeds, unlike in the file and buffer sinks.
  if (data == nullptr || numBytes == 0) return true;
  if (computeCrc_) crc_.update(data, numBytes);
  report(progressMonitor_, numBytes);
  numReceived_ += numBytes;
  return true;
}

bool NullDataSink::getSpaceAvailable(uint32_t& numBytes) {
  numBytes = kUnlimitedSpace;
  return true;
}

// ---- MemoryDataSink ----------------------------------------------------------------

MemoryDataSink::MemoryDataSink() = default;
MemoryDataSink::~MemoryDataSink() = default;

void MemoryDataSink::accept(uint32_t n) {
  numReceived_ += n;
  report(progressMonitor_, n);
}

bool MemoryDataSink::putData(const void* data, uint32_t numBytes) {
  if (data == nullptr || numBytes == 0) return true;
  if (computeCrc_) crc_.update(data, numBytes);
  // The ring may store fewer bytes than offered. Only the stored ones are counted, and false tells
  // the producer that the rest was not taken.
  const uint32_t stored = ring_.put(data, numBytes);
  accept(stored);
  return stored == numBytes;
}

bool MemoryDataSink::getSpaceAvailable(uint32_t& numBytes) {
  numBytes = ring_.freeBytes();
  // A full ring grants 0 and answers false, so producers hold their bytes back.
  return numBytes > 0;
}
