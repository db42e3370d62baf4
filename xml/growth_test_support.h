// Checks that the time a job takes grows in proportion to its input.
//
// The job runs at size n and at size 4n: a linear algorithm takes about
// four times as long for the larger input, a quadratic one about sixteen
// times. A ratio of 8 or more fails.
//
// Time is the processor time of the process (clock_gettime with
// CLOCK_PROCESS_CPUTIME_ID: the C library's on POSIX, winpthreads' on
// Windows), so that other processes running meanwhile do not count. A run
// can still be slowed by what else happens on the machine (caches shared
// with other processes; under AddressSanitizer, the allocator recycling
// its quarantine), never sped up, so the best of several runs counts:
// three at size n, then up to five at 4n, each followed by one more at n.
// A ratio below the limit ends the check at once; one of twice the limit
// ends it too, as no accident of measurement. Between the two the whole
// measurement is repeated, up to three times.
//
// A job quicker than 20 ms at size n (or than ten ticks of a coarser
// clock: Windows counts processor time in steps of 10 to 16 ms) runs
// several times in a row, the same number of times at both sizes, so that
// every measurement is long enough to time well. Finding that number runs
// the small job a few times first, which also brings its memory in; the
// large job runs once untimed for the same reason.
//
// Choose sizes at which the larger input is some 100 kilobytes, so that
// both sizes stay in the processor's caches and no allocation is large:
// the C library serves large blocks from fresh pages of the system or
// from its own free lists depending on what the process freed before, and
// that alone can make one size several times slower per byte than the
// other. A quadratic fault still shows at such sizes: the work it repeats
// per item spans a good part of the input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

namespace growth {

// Builds the input for one size outside the timing and returns the work to
// time.
using Job = std::function<void()>;
using Prepare = std::function<Job(int size)>;

constexpr int kScale = 4;
constexpr double kLimit = 8.0;

inline double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The least time one measurement should take, in seconds.
inline double enoughSeconds() {
  timespec tick{};
  clock_getres(CLOCK_PROCESS_CPUTIME_ID, &tick);
  return std::max(0.02, 10 * (static_cast<double>(tick.tv_sec) + tick.tv_nsec * 1e-9));
}

// Runs job times times and returns the processor seconds taken.
inline double secondsFor(const Job& job, int times) {
  const double start = processSeconds();
  for (int k = 0; k < times; ++k) job();
  return processSeconds() - start;
}

// Adds a test failure, naming what, when the job at kScale * n takes
// kLimit times as long as at n or longer.
inline void expectLinearTime(const std::string& what, int n, const Prepare& prepare) {
  timespec probe{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &probe) != 0) {
    ADD_FAILURE() << what << ": the process clock cannot be read";
    return;
  }
  double small = 0, large = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Job smallJob = prepare(n);
    const Job largeJob = prepare(kScale * n);
    // Doubling until the time shows also copes with a clock that ticks
    // only every few milliseconds.
    const double enough = enoughSeconds();
    int times = 1;
    while (secondsFor(smallJob, times) < enough && times < (1 << 20)) times *= 2;
    largeJob();  // its memory in too
    small = large = 1e30;
    for (int run = 0; run < 3; ++run) small = std::min(small, secondsFor(smallJob, times));
    for (int run = 0; run < 5; ++run) {
      large = std::min(large, secondsFor(largeJob, times));
      small = std::min(small, secondsFor(smallJob, times));
      if (large < kLimit * small) return;
      if (large >= 2 * kLimit * small) break;
    }
    if (large >= 2 * kLimit * small) break;
  }
  ADD_FAILURE() << what << ": " << kScale << " times the input took " << large / small
                << " times as long (" << small * 1000 << " ms for " << n << ", " << large * 1000
                << " ms for " << kScale * n << "); linear is about " << kScale << ", the limit "
                << kLimit;
}

}  // namespace growth
