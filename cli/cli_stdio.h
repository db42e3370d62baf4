// Standard input as a DataSource and standard output as an Output, for the
// commands that run the library's streams over them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "log/log_base.h"
#include "stream/data_source.h"
#include "stream/output.h"

namespace cli {

// Reads like a file: true with no bytes at the end, false only when
// reading fails. Counts what it delivers in totalRead.
class StdinSource : public DataSource {
 public:
  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override {
    numRead = static_cast<uint32_t>(std::fread(buffer, 1, size, stdin));
    totalRead_ += numRead;
    if (std::ferror(stdin)) {
      log.addError("Cannot read standard input.");
      return false;
    }
    return true;
  }
  bool endOfStream() override { return std::feof(stdin) != 0; }
};

// Every write goes straight to stdout; a failed one is remembered.
class StdoutOutput : public Output {
 public:
  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override {
    const uint64_t n = static_cast<uint64_t>(itemSize) * itemCount;
    if (n == 0) return itemCount;
    if (std::fwrite(data, 1, static_cast<size_t>(n), stdout) != n) {
      log.addError("Cannot write standard output.");
      failed_ = true;
      return 0;
    }
    return itemCount;
  }
  bool hasFailed() override { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace cli
