// Linked into every test program: each skipped test leaves a line in the
// file named by TAVLIN_SKIP_LOG, so that `make test` can list at its end
// what did not run and why. A skip is otherwise a pass to ctest, and one
// that should not happen would never be seen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

class SkipReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult* result = info.result();
    if (result == nullptr || !result->Skipped()) return;
    const char* logName = std::getenv("TAVLIN_SKIP_LOG");
    if (logName == nullptr || *logName == '\0') return;
    std::string path = logName;
#ifdef _WIN32
    // Under Wine the variable holds the Unix path; Z: is the Unix root.
    if (path[0] == '/') path = "Z:" + path;
#endif
    std::string reason;
    for (int i = 0; i < result->total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result->GetTestPartResult(i);
      if (part.skipped() && part.message() != nullptr) reason = part.message();
    }
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    if (reason.empty()) reason = "no reason given";
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return;
    std::fprintf(file, "%s.%s: %s\n", info.test_suite_name(), info.name(), reason.c_str());
    std::fclose(file);
  }
};

// Registered before main runs the tests; gtest owns the listener.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
  return true;
}();

}  // namespace
