/*
 * Turns a byte count against a total into whole percentages for a ProgressEvents callback, and
 * offers a timed heartbeat when no higher percentage arises. consumed and setPosition both go
 * through report. begin resets the count, and finish tops it up to the total. An abort set by the
 * callback stays in aborted_ until the next begin.
 */
#include "stream/progress_monitor.h"

#include "platform/platform.h"

ProgressEvents::~ProgressEvents() = default;

ProgressMonitor::ProgressMonitor(ProgressEvents* callback)
    : total_(0),
      current_(0),
      lastPercent_(0),
      callback_(callback),
      aborted_(false),
      lastTick_(platform::tickCount()),
      heartbeatMs_(0),
      noHeartbeat_(false),
      countingOff_(false),
      skipHundred_(false) {}

ProgressMonitor::~ProgressMonitor() = default;

void ProgressMonitor::begin(uint64_t total) {
  total_ = total;
  current_ = 0;
  lastPercent_ = 0;
  aborted_ = false;
}

int ProgressMonitor::percentage(uint64_t c, uint64_t t) {
  if (t == 0) return 100;
  // Both values are divided by ten until t is at most 1000000, so c * 100 cannot overflow. For
  // example, 5e9 of 1e10 becomes 500000 of 1000000, which gives 50.
  while (t > 1000000) {
    c /= 10;
    t /= 10;
  }
  return static_cast<int>(c * 100 / t);
}

void ProgressMonitor::report(uint64_t newCurrent, bool heartbeat, bool touchTick, bool& abort) {
  abort = false;
  const int oldPercent = percentage(current_, total_);
  int newPercent = 0;
  if (!countingOff_) {
    current_ = newCurrent < total_ ? newCurrent : total_;
    newPercent = percentage(current_, total_);
  }
  if (callback_ == nullptr) return;
  // A percentage is sent only if it is above both the previous count's and the last one reported.
  // With skipHundred_ a 100 is held back for finish, and lastPercent_ stays unchanged.
  if (!countingOff_ && newPercent > oldPercent && newPercent > lastPercent_) {
    if (touchTick) lastTick_ = platform::tickCount();
    if (!(skipHundred_ && newPercent == 100)) {
      lastPercent_ = newPercent;
      callback_->percentDone(newPercent, abort);
    }
  } else if (heartbeat && !noHeartbeat_) {
    const uint32_t now = platform::tickCount();
    const uint32_t interval = heartbeatMs_ != 0 ? heartbeatMs_ : 300;
    // The unsigned subtraction keeps the interval correct when the tick counter wraps.
    if (now - lastTick_ > interval) {
      lastTick_ = now;
      callback_->abortCheck(abort);
    }
  }
  if (abort) aborted_ = true;
}

void ProgressMonitor::consumed(uint64_t n, bool& abort) {
  // An overflowing sum saturates, and report then clamps it to total_.
  const uint64_t next = current_ + n < current_ ? UINT64_MAX : current_ + n;
  report(next, true, true, abort);
}

void ProgressMonitor::setPosition(uint64_t p, bool& abort) { report(p, false, false, abort); }

void ProgressMonitor::finish() {
  bool abort = false;
  if (current_ < total_) consumed(total_ - current_, abort);
  // With skipHundred_ set, report never sends 100, so it is sent here, even when the count was
  // already complete.
  if (skipHundred_ && callback_ != nullptr) {
    lastTick_ = platform::tickCount();
    callback_->percentDone(100, abort);
    if (abort) aborted_ = true;
  }
}
