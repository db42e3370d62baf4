/*
 * Gives the base source the behaviour of an empty stream, and adds helpers that are built only on
 * the virtual reads. skipBytes and copyToOutput work through getNextChunk and endOfStream in
 * 20,000-byte pieces, so any subclass gets them. reportDelivery and countRate are meant for
 * subclasses' reads: they add to the running totals and consult the progress monitor, whose abort
 * request turns a delivery into a failure.
 */
#include "stream/data_source.h"

#include <memory>

#include "platform/platform.h"
#include "stream/output.h"
#include "stream/progress_monitor.h"

namespace {
constexpr uint32_t kCopyPiece = 20000;
}  // namespace

DataSource::DataSource() = default;
DataSource::~DataSource() = default;

bool DataSource::getNextChunk(void*, uint32_t, uint32_t& numRead, LogBase&) {
  numRead = 0;
  return false;
}

bool DataSource::peekChunk(void*, uint32_t, uint32_t& numRead, LogBase&) {
  numRead = 0;
  return false;
}

bool DataSource::endOfStream() { return true; }
bool DataSource::seekAbsolute(uint64_t, LogBase&) { return false; }
bool DataSource::seekRelative(int64_t, LogBase&) { return false; }
int64_t DataSource::currentPosition() { return 0; }
void DataSource::rewind() {}

bool DataSource::findUint32(uint32_t, uint64_t& offset, LogBase&) {
  offset = 0;
  return false;
}

bool DataSource::skipBytes(uint64_t count, LogBase& log) {
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyPiece + 8]);
  if (!buffer) return false;
  // Reaching the end before count is used up still succeeds. For example, count 45000 reads 20000,
  // then 20000, then 5000.
  while (count > 0 && !endOfStream()) {
    const uint32_t want = count < kCopyPiece ? static_cast<uint32_t>(count) : kCopyPiece;
    uint32_t got = 0;
    if (!getNextChunk(buffer.get(), want, got, log)) return false;
    count -= got;
    // A short read counts as a failure only when the source claims that more data remains.
    if (got < want && !endOfStream()) return false;
  }
  return true;
}

void DataSource::setRateCounters(uint64_t* counter, uint32_t startTick, uint64_t* bytesPerSecond) {
  rateCounter_ = counter;
  rateStartTick_ = startTick;
  rateOut_ = bytesPerSecond;
}

void DataSource::countRate(uint32_t n) {
  if (rateCounter_ == nullptr) return;
  *rateCounter_ += n;
  if (rateStartTick_ != 0 && rateOut_ != nullptr) {
    const uint32_t now = platform::tickCount();
    // The rate is the running total times 1000, divided by the ticks that have passed. For
    // example, 5000 bytes after 2000 ticks gives 2500. Nothing is computed while the tick count
    // has not moved past the start.
    if (now > rateStartTick_) *rateOut_ = *rateCounter_ * 1000 / (now - rateStartTick_);
  }
}

bool DataSource::reportDelivery(uint32_t n, LogBase& log) {
  // The bytes are counted even when the monitor then asks to abort.
  totalRead_ += n;
  if (monitor_ == nullptr) return true;
  bool abort = false;
  monitor_->consumed(n, abort);
  if (!abort) return true;
  log.addInfo("Aborted by application");
  return false;
}

// A read that fails in the middle ends the copy with failure: the output
// would otherwise be short with nothing to say so.
bool DataSource::copyToOutput(Output& output, ProgressMonitor* monitor, LogBase& log) {
  // An empty remainder succeeds without allocating anything.
  if (endOfStream()) return true;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyPiece + 8]);
  if (!buffer) {
    log.addError("Out of memory");
    return false;
  }
  for (;;) {
    uint32_t n = 0;
    if (!getNextChunk(buffer.get(), kCopyPiece, n, log)) {
      // A failed read ends the copy well only when it brought nothing and the stream is at its
      // end.
      return endOfStream() && n == 0;
    }
    if (n > 0) {
      const uint32_t written = output.write(buffer.get(), 1, n, log);
      if (monitor != nullptr) {
        bool abort = false;
        // The monitor hears about the bytes actually written, and its abort request takes priority
        // over the short-write error below.
        monitor->consumed(written, abort);
        if (abort) {
          log.addError("Copy-to-output aborted in application event callback.");
          return false;
        }
      }
      if (written != n) {
        log.addError("Failed to write data to output.");
        return false;
      }
    }
    if (endOfStream()) return true;
  }
}
