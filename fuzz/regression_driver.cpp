// Runs a fuzz target over files and folders of inputs, outside libFuzzer,
// so that the seed corpus and past crashes run as an ordinary test.
//
//   fuzz_<target>_replay PATH...
//
// A folder is read with everything beneath it, in name order. Each input's
// name is printed before it runs, so that the last name printed before a
// crash or a failed check is the input that caused it. A path that does not
// exist, a folder that holds no input and a file that cannot be read fail
// the run: a replay that reads nothing must not pass.
//
// Under Wine a Unix path such as /work/x reaches the program as it is and
// names Z:\work\x while the current drive is Z: (as it is when the test
// runs in a Unix folder); a path that does not resolve fails as missing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool runFile(const fs::path& path) {
  std::string bytes;
  if (!fuzzing::readWholeFile(path, bytes)) {
    std::fprintf(stderr, "cannot read %s\n", fuzzing::utf8Of(path).c_str());
    return false;
  }
  std::printf("replaying %s (%zu bytes)\n", fuzzing::utf8Of(path).c_str(), bytes.size());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

// The regular files beneath dir, sorted; false when it cannot be listed.
bool filesBeneath(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) out.push_back(it->path());
    if (ec) break;
  }
  if (ec) {
    std::fprintf(stderr, "cannot list %s: %s\n", fuzzing::utf8Of(dir).c_str(), ec.message().c_str());
    return false;
  }
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path p(argv[i]);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) {
      std::vector<fs::path> files;
      if (!filesBeneath(p, files)) {
        ++failures;
        continue;
      }
      if (files.empty()) {
        std::fprintf(stderr, "%s holds no input\n", argv[i]);
        ++failures;
      }
      for (const fs::path& file : files) {
        failures += runFile(file) ? 0 : 1;
        ++count;
      }
    } else if (fs::exists(st)) {
      failures += runFile(p) ? 0 : 1;
      ++count;
    } else {
      std::fprintf(stderr, "%s does not exist (%s)\n", argv[i], ec ? ec.message().c_str() : "no such file");
      ++failures;
    }
  }
  std::printf("%zu inputs replayed\n", count);
  if (failures != 0) std::fprintf(stderr, "paths or files that could not be read: %d\n", failures);
  return failures == 0 && count > 0 ? 0 : 1;
}
