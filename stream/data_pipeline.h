// DataPipeline: pumps a chain of processors until every source is at its
// end and nothing is pending anywhere.
#pragma once

#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "log/log_base.h"

class DataProcessor;
class ProgressMonitor;

class DataPipeline {
 public:
  DataPipeline();
  virtual ~DataPipeline();
  DataPipeline(const DataPipeline&) = delete;
  DataPipeline& operator=(const DataPipeline&) = delete;

  // Appends; the pipeline does not own its processors.
  bool addProcessor(DataProcessor* processor);
  // False when a processor fails, the monitor (may be null) is aborted, the
  // pipeline is empty, or the passes stop moving bytes.
  bool run(ProgressMonitor* progressMonitor, LogBase& log);

  const StringBuffer& name() const { return name_; }

 private:
  StringBuffer name_;
  ExtPtrArray processors_;
};
