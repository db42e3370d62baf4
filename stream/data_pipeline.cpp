/*
 * Calls beginProcessing on each processor, then pumps every processor in order, pass after pass,
 * until the first processor's source is at its end and no processor holds pending bytes.
 * endProcessing follows only on success. A pump error, a failed processor, an aborted monitor or
 * too many idle passes ends the run with false and a log message.
 */
#include "stream/data_pipeline.h"

#include "stream/data_processor.h"
#include "stream/progress_monitor.h"

namespace {
// Shared by every pipeline; each new pipeline's name takes the next number, starting at 1.
int g_pipelineCounter = 0;

// Passes in a row that may move nothing before the pipeline gives up: a
// sink that never grants space would otherwise keep it pumping for ever.
constexpr int kIdlePassLimit = 10000;
}  // namespace

DataPipeline::DataPipeline() {
  name_.setString("DataPipeline_");
  name_.appendUnsigned(static_cast<uint32_t>(++g_pipelineCounter));
}

DataPipeline::~DataPipeline() = default;

bool DataPipeline::addProcessor(DataProcessor* processor) {
  return processor != nullptr && processors_.append(processor);
}

bool DataPipeline::run(ProgressMonitor* progressMonitor, LogBase& log) {
  const int n = processors_.count();
  if (n == 0) {
    log.addError("Data pipeline has no processors.");
    return false;
  }
  // processors_ keeps untyped pointers, so each one is cast back.
  auto at = [this](int i) { return static_cast<DataProcessor*>(processors_.get(i)); };
  for (int i = 0; i < n; ++i) at(i)->beginProcessing();

  uint64_t lastMoved = 0;
  uint64_t lastPending = 0;
  int idlePasses = 0;
  for (;;) {
    bool firstAtEnd = false;
    uint64_t pending = 0;
    uint64_t moved = 0;
    for (int i = 0; i < n; ++i) {
      DataProcessor* p = at(i);
      if (p->pump() < 0) {
        log.addError("Data pipeline failure (1)");
        return false;
      }
      if (p->hasFailed()) {
        log.addError("Data pipeline failure (2)");
        return false;
      }
      if (progressMonitor != nullptr && progressMonitor->aborted()) {
        log.addError("Application aborted data pipeline.");
        return false;
      }
      // Only the first source decides the end, because each later processor is fed by the one
      // before it.
      if (i == 0) firstAtEnd = p->sourceAtEnd();
      pending += p->getNumBytesPending();
      moved += p->getNumBytesReceived();
    }
    if (pending == 0 && firstAtEnd) break;
    // Bytes taken in, or held bytes passed on, are progress.
    idlePasses = moved == lastMoved && pending == lastPending ? idlePasses + 1 : 0;
    lastMoved = moved;
    lastPending = pending;
    if (idlePasses > kIdlePassLimit) {
      log.addError("Data pipeline made no progress.");
      return false;
    }
  }
  for (int i = 0; i < n; ++i) at(i)->endProcessing();
  return true;
}
