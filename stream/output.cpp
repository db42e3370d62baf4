/*
 * Provides three write targets behind one interface: Output discards everything but reports every
 * item written, OutputFile writes through a file handle while tracking position_ and the furthest
 * size_ written, and OutputDataBuffer writes into a caller's DataBuffer at writeIndex_. Once
 * setReroute has been called, a write that would grow the buffer past the threshold moves the
 * output to an OutputFile. The buffer's bytes are copied into that file, the buffer is emptied,
 * and every later call goes to the file.
 */
#include "stream/output.h"

#include <cstring>

#include "fs/file_sys.h"
#include "stream/progress_monitor.h"

// ---- Output: discards -------------------------------------------------------

Output::Output() = default;
Output::~Output() = default;

uint32_t Output::writeBytes(const void*, uint32_t, uint32_t itemCount, LogBase&) { return itemCount; }
uint32_t Output::writeBytes64(const void*, uint64_t, uint32_t itemCount, LogBase&) { return itemCount; }
bool Output::seekToEnd(LogBase&) { return true; }
bool Output::seekAbsolute(uint64_t, LogBase&) { return true; }
uint64_t Output::currentPosition() { return 0; }
bool Output::resetOutput(LogBase&) { return true; }
void Output::describe(StringBuffer& text) { text.setString("unknown"); }
void Output::copyContentTo(DataBuffer&) {}
DataBuffer* Output::dataBuffer() { return nullptr; }
bool Output::hasFailed() { return false; }
bool Output::reserve(uint32_t) { return true; }

// ---- OutputFile ---------------------------------------------------------------

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

// Deletes any file already at path, logging into a null log so a failed delete stays silent, and
// keeps the path so resetOutput can recreate the file.
bool OutputFile::createFile(const XString& path, LogBase& log) {
  handle_.close();
  LogNull quiet;
  fsys::deleteFile(path, quiet);
  path_.copyFrom(path);
  int errorClass = 0;
  return handle_.openForReadWrite(path, true, errorClass, log);
}

uint32_t OutputFile::writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) {
  return writeBytes64(data, itemSize, itemCount, log);
}

uint32_t OutputFile::writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount,
                                  LogBase& log) {
  if (data == nullptr || itemSize == 0 || itemCount == 0) return 0;
  // Rejects an item count whose byte total would overflow 64 bits, returning 0 before anything is
  // written.
  if (itemSize > UINT64_MAX / itemCount) return 0;
  const uint64_t total = itemSize * itemCount;
  // The monitor sees the full byte count before any byte is written, so an abort leaves the file
  // untouched.
  if (monitor_ != nullptr) {
    bool abort = false;
    monitor_->consumed(total, abort);
    if (abort) {
      log.addInfo("Aborted by application.");
      return 0;
    }
  }
  // The handle takes at most 4 GiB less one byte per call.
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (uint64_t done = 0; done < total;) {
    const uint64_t rest = total - done;
    const uint32_t n = rest > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(rest);
    uint32_t written = 0;
    // A failed chunk returns 0 even when earlier chunks were written, and position_ and size_ then
    // stay unchanged.
    if (!handle_.write(p + done, n, written, log)) return 0;
    done += n;
  }
  position_ += total;
  // size_ keeps the furthest end written, so a write after a seek back does not shrink it.
  if (position_ > size_) size_ = position_;
  return itemCount;
}

bool OutputFile::seekToEnd(LogBase& log) {
  // position_ takes the tracked size_ even if the handle's seek then fails.
  position_ = size_;
  return handle_.seekToEnd(log);
}

bool OutputFile::seekAbsolute(uint64_t position, LogBase& log) {
  // Positions above INT64_MAX are refused because the handle takes a signed offset; position_
  // moves only after the handle's seek succeeds.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  if (!handle_.seekAbsolute(static_cast<int64_t>(position), log)) return false;
  position_ = position;
  return true;
}

bool OutputFile::resetOutput(LogBase& log) {
  // At position 0 nothing is recreated; otherwise createFile deletes the file and reopens it
  // empty.
  if (position_ == 0) return true;
  // Start again from an empty file; counting starts again with it.
  if (!createFile(XString(path_), log)) return false;
  position_ = size_ = 0;
  return true;
}

void OutputFile::describe(StringBuffer& text) {
  text.setString("file");
  XString p(path_);
  if (p.getLength() != 0) {
    text.append(": ");
    text.append(p.getUtf8());
  }
}

// ---- OutputDataBuffer -----------------------------------------------------------

OutputDataBuffer::OutputDataBuffer(DataBuffer* target)
    : target_(target), writeIndex_(target != nullptr ? target->getSize() : 0) {}

OutputDataBuffer::~OutputDataBuffer() = default;

// A zero size or an empty path leaves rerouting off, because writeBytes checks both.
void OutputDataBuffer::setReroute(uint32_t rerouteSize, const XString& path) {
  rerouteSize_ = rerouteSize;
  reroutePath_.copyFrom(path);
}

uint32_t OutputDataBuffer::writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount,
                                        LogBase& log) {
  if (rerouteFile_) return rerouteFile_->writeBytes64(data, itemSize, itemCount, log);
  if (itemSize > 0xFFFFFFFFu) {
    // More than memory can hold; the file takes the write only after a
    // reroute, which a single item this large cannot trigger in memory.
    failed_ = true;
    log.addError("Failed to allocate memory for output data buffer.");
    return 0;
  }
  return writeBytes(data, static_cast<uint32_t>(itemSize), itemCount, log);
}

uint32_t OutputDataBuffer::writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount,
                                      LogBase& log) {
  if (data == nullptr || itemSize == 0 || itemCount == 0) return 0;
  if (rerouteFile_) return rerouteFile_->writeBytes(data, itemSize, itemCount, log);
  if (failed_ || target_ == nullptr) return 0;

  const uint64_t len = static_cast<uint64_t>(itemSize) * itemCount;
  // need includes 8 bytes of slack past the write, and it decides both the reroute and the
  // capacity check.
  const uint64_t need = writeIndex_ + len + 8;

  XString reroutePath(reroutePath_);
  // After one failed attempt, rerouteFailed_ keeps every later write in memory and the file is not
  // tried again.
  if (rerouteSize_ != 0 && reroutePath.getLength() != 0 && !rerouteFailed_ && need > rerouteSize_) {
    log.addInfo("Rerouting in-memory output to file because of size.");
    log.addDataInt64("rerouteSize", rerouteSize_);
    std::unique_ptr<OutputFile> file(new OutputFile());
    if (!file->createFile(reroutePath, log)) {
      rerouteFailed_ = true;
    } else {
      // Bytes already in the buffer go to the file first, so the file holds the output in order;
      // if that copy fails, the buffer is kept and the write returns 0.
      if (target_->getSize() != 0 &&
          file->writeBytes(target_->getData(), target_->getSize(), 1, log) != 1) {
        return 0;
      }
      target_->clear();
      target_->shrinkToFit();
      rerouted_ = true;
      rerouteFile_ = std::move(file);
      return rerouteFile_->writeBytes(data, itemSize, itemCount, log);
    }
  }

  if (need > 0xFFFFFFFFu || target_->getCapacity() < need) {
    // Capacity grows to half again beyond need (need 1000 asks for 1500) and falls back to exactly
    // need when that would pass 32 bits; a failed grow sets failed_, so every later memory write
    // returns 0.
    const uint64_t want = need + need / 2;
    if (need > 0xFFFFFFFFu ||
        !target_->ensureCapacity(want > 0xFFFFFFFFu ? static_cast<uint32_t>(need)
                                                    : static_cast<uint32_t>(want))) {
      log.addError("Failed to allocate memory for output data buffer.");
      log.addDataInt64("ensureSz0", static_cast<int64_t>(need));
      log.addDataInt64("ensureSz", static_cast<int64_t>(want));
      log.addDataInt64("m_idx", writeIndex_);
      log.addDataInt64("size", itemSize);
      log.addDataInt64("count", itemCount);
      failed_ = true;
      return 0;
    }
  }

  unsigned char* bytes = target_->getData();
  const uint32_t size = target_->getSize();
  // After a seekAbsolute past the end, the gap between the old size and writeIndex_ is zero-filled
  // before the copy.
  if (writeIndex_ > size) std::memset(bytes + size, 0, writeIndex_ - size);
  std::memcpy(bytes + writeIndex_, data, static_cast<size_t>(len));
  writeIndex_ += static_cast<uint32_t>(len);
  if (writeIndex_ > size) target_->setSize(writeIndex_);
  return itemCount;
}

bool OutputDataBuffer::seekToEnd(LogBase& log) {
  if (rerouteFile_) return rerouteFile_->seekToEnd(log);
  if (target_ == nullptr) return false;
  writeIndex_ = target_->getSize();
  return true;
}

bool OutputDataBuffer::seekAbsolute(uint64_t position, LogBase& log) {
  if (rerouteFile_) return rerouteFile_->seekAbsolute(position, log);
  if (failed_ || position >= 0x100000000ull || target_ == nullptr) return false;
  writeIndex_ = static_cast<uint32_t>(position);
  // Seeking at or past the end only reserves room for one byte there; the size grows, and any gap
  // is zero-filled, at the next write.
  if (writeIndex_ >= target_->getSize() && writeIndex_ < 0xFFFFFFFFu) {
    target_->ensureCapacity(writeIndex_ + 1);
  }
  return true;
}

uint64_t OutputDataBuffer::currentPosition() {
  if (rerouteFile_) return rerouteFile_->currentPosition();
  return target_ != nullptr ? writeIndex_ : 0;
}

bool OutputDataBuffer::resetOutput(LogBase& log) {
  if (rerouteFile_) return rerouteFile_->resetOutput(log);
  // Clears the whole buffer, including bytes it held before this object was constructed.
  writeIndex_ = 0;
  if (target_ != nullptr) target_->clear();
  return true;
}

void OutputDataBuffer::describe(StringBuffer& text) {
  if (rerouteFile_) {
    rerouteFile_->describe(text);
    return;
  }
  text.setString("memory");
}

void OutputDataBuffer::copyContentTo(DataBuffer& buffer) {
  if (rerouteFile_) {
    rerouteFile_->copyContentTo(buffer);
    return;
  }
  if (target_ != nullptr) buffer.appendDataBuffer(*target_);
}

bool OutputDataBuffer::reserve(uint32_t n) {
  if (rerouteFile_) return rerouteFile_->reserve(n);
  // With no target there is nothing to reserve, and the call reports success.
  return target_ == nullptr || target_->ensureCapacity(n);
}
