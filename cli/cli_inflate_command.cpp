// inflate: raw DEFLATE on standard input, the decoded bytes on standard
// output, through the library's streaming decoder (or, with --memory, the
// whole input decoded from memory). A stream the decoder rejects exits 1
// with the decoder's log, as text, on standard error.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_stdio.h"
#include "cli/cli_support.h"
#include "core/string_buffer.h"
#include "log/logger.h"
#include "stream/data_sink.h"
#include "stream/data_source.h"
#include "stream/inflate_state2.h"

namespace cli {

namespace {

// Serves as the decoder's sink: each decoded piece goes straight to standard output. failed
// records a short write, so that runInflate can report a write failure apart from a stream the
// decoder rejects.
class StdoutSink : public DataSink {
 public:
  bool putData(const void* data, uint32_t n) override {
    if (std::fwrite(data, 1, n, stdout) != n) {
      failed = true;
      return false;
    }
    // Counts only the bytes that fwrite fully took.
    numReceived_ += n;
    return true;
  }
  bool getSpaceAvailable(uint32_t& n) override {
    // Always answers true with a large fixed amount, since standard output sets no limit of its
    // own.
    n = 999999999;
    return true;
  }
  bool failed = false;
};

// Writes the whole log, as text, to standard error.
void printLog(Logger& log) {
  StringBuffer text;
  log.toText(text);
  std::fputs(text.getString(), stderr);
}

}  // namespace

int runInflate(int argc, char** argv) {
  bool memory = false;
  if (argc == 1 && std::strcmp(argv[0], "--memory") == 0) {
    memory = true;
  } else if (argc > 0) {
    return usageError("inflate", "unexpected argument");
  }
  std::unique_ptr<InflateState2> inflater(new (std::nothrow) InflateState2());
  if (!inflater) {
    std::fprintf(stderr, "tavlin inflate: out of memory\n");
    return kExitFailure;
  }
  StdoutSink sink;
  inflater->setSink(&sink);
  Logger log;
  bool ok;
  if (memory) {
    std::vector<unsigned char> input;
    int rc = readInput(nullptr, [&](const unsigned char* data, uint32_t n) {
      input.insert(input.end(), data, data + n);
    });
    if (rc != kExitOk) return rc;
    // inflateDataB takes a uint32_t length. Larger input is refused here instead of being cut
    // short by the cast.
    if (input.size() > 0xFFFFFFFFu) {
      std::fprintf(stderr, "tavlin inflate: input too large for --memory\n");
      return kExitFailure;
    }
    ok = inflater->inflateDataB(input.data(), static_cast<uint32_t>(input.size()), log, false);
  } else {
    std::unique_ptr<unsigned char[]> buffer(
        new (std::nothrow) unsigned char[InflateState2::kInputBufferSize]);
    if (!buffer) {
      std::fprintf(stderr, "tavlin inflate: out of memory\n");
      return kExitFailure;
    }
    StdinSource source;
    int code = 0, marker = 0;
    uint32_t overrun = 0;
    // Reads standard input through buffer, which holds InflateState2::kInputBufferSize bytes.
    // code, marker and overrun are outputs; only code is reported, when decoding fails.
    ok = inflater->inflateDataC(&source, buffer.get(), nullptr, 0, code, marker, overrun, log,
                                false);
    // Adds the decoder's error code to the log, so it appears in the text that is printed.
    if (!ok) log.addDataInt("InflateErrorCode", code);
  }
  if (!ok) {
    // Pushes out any decoded bytes already buffered before the log is printed on standard error.
    std::fflush(stdout);
    printLog(log);
    return kExitFailure;
  }
  // This is checked only after the decoder has succeeded, so a rejected stream is reported through
  // its log instead.
  if (sink.failed) {
    std::fprintf(stderr, "tavlin inflate: cannot write the result\n");
    return kExitFailure;
  }
  return finishOutput();
}

}  // namespace cli
