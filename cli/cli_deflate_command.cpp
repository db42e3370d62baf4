// deflate: standard input compressed into raw DEFLATE (no zlib or gzip
// wrapper) on standard output, streaming through the library's encoder.
#include <cstdio>
#include <memory>
#include <new>

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "stream/zee_deflate.h"

namespace cli {

namespace {

constexpr uint32_t kOutputChunk = 1u << 16;

// Runs the encoder over what it holds, writing each filled piece of out;
// false (with a message) when a step or a write fails.
bool drain(ZeeStream& z, unsigned char* out, bool finish, bool& finished) {
  finished = false;
  do {
    z.nextOut = out;
    z.availOut = kOutputChunk;
    if (!z.deflateStep(finish, finished)) {
      std::fprintf(stderr, "tavlin deflate: the encoder failed\n");
      return false;
    }
    const size_t n = kOutputChunk - z.availOut;
    if (n > 0 && std::fwrite(out, 1, n, stdout) != n) {
      std::fprintf(stderr, "tavlin deflate: cannot write standard output\n");
      return false;
    }
    // Without finish, output still pending goes out with the next input.
  } while (finish ? !finished : z.availIn > 0);
  return true;
}

}  // namespace

int runDeflate(int argc, char** argv) {
  uint32_t level = 6;
  if (argc > 1) return usageError("deflate", "too many arguments");
  if (argc == 1 && (!parseUint32(argv[0], level) || level > 9)) {
    return usageError("deflate", "LEVEL must be a number from 0 to 9");
  }
  std::unique_ptr<ZeeStream> z(new (std::nothrow) ZeeStream(static_cast<int>(level), false));
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kOutputChunk]);
  if (z == nullptr || !z->ok() || out == nullptr) {
    std::fprintf(stderr, "tavlin deflate: out of memory\n");
    return kExitFailure;
  }
  bool ok = true;
  bool finished = false;
  int rc = readInput(nullptr, [&](const unsigned char* data, uint32_t n) {
    if (!ok || n == 0) return;
    z->nextIn = data;
    z->availIn = n;
    ok = drain(*z, out.get(), false, finished);
  });
  if (rc != kExitOk) return rc;
  if (!ok || !drain(*z, out.get(), true, finished)) return kExitFailure;
  return finishOutput();
}

}  // namespace cli
