// ProgressMonitor: turns byte counts into percentages for an application
// callback, and carries the application's request to abort.
//
// Sources, outputs and sinks report the bytes they move with consumed();
// once the callback asks to abort, aborted() stays true and the codecs stop
// at their next check.
#pragma once

#include <cstdint>

// What the application supplies. Both calls may set abort.
class ProgressEvents {
 public:
  virtual ~ProgressEvents();
  virtual void percentDone(int percent, bool& abort) = 0;
  // A heartbeat while counting gives no new percentage.
  virtual void abortCheck(bool& abort) = 0;
};

class ProgressMonitor {
 public:
  explicit ProgressMonitor(ProgressEvents* callback = nullptr);
  virtual ~ProgressMonitor();

  // total := total, current := 0, lastPercent := 0, not aborted.
  void begin(uint64_t total);
  // Counts n more bytes; reports a higher percentage, or a heartbeat.
  void consumed(uint64_t n, bool& abort);
  // As consumed, with current set to p; no heartbeat.
  void setPosition(uint64_t p, bool& abort);
  // Counts what is still missing to total, and reports 100 when
  // skipHundred kept it back.
  void finish();

  bool aborted() const { return aborted_; }
  uint64_t total() const { return total_; }
  uint64_t current() const { return current_; }
  int lastPercent() const { return lastPercent_; }

  void setCallback(ProgressEvents* callback) { callback_ = callback; }
  void setHeartbeatMs(uint32_t ms) { heartbeatMs_ = ms; }
  void setNoHeartbeat(bool on) { noHeartbeat_ = on; }
  void setCountingOff(bool on) { countingOff_ = on; }
  void setSkipHundred(bool on) { skipHundred_ = on; }

  // c as a percentage of t (100 when t is 0), computed without overflow.
  static int percentage(uint64_t c, uint64_t t);

 private:
  void report(uint64_t newCurrent, bool heartbeat, bool touchTick, bool& abort);

  uint64_t total_;
  uint64_t current_;
  int lastPercent_;
  ProgressEvents* callback_;
  bool aborted_;
  uint32_t lastTick_;
  uint32_t heartbeatMs_;
  bool noHeartbeat_;
  bool countingOff_;
  bool skipHundred_;
};
