// ZipPipeline: turns one ZIP entry's data from the form it has into the
// form the caller wants: compressed (raw DEFLATE) or not on each side. run
// picks the mode from the two flags:
//
//   srcIsCompressed  destIsCompressed   mode
//   yes              no                 c_to_u  (decode)
//   no               no                 u_to_u  (copy)
//   yes              yes                c_to_c  (copy the compressed bytes)
//   no               yes                u_to_c  (compress)
//
// and runs it through a PipelineHelp into the output. Configure, run once,
// destroy.
//
// Encrypted sources and destinations are not available in this build and
// fail with a message saying so.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "log/log_base.h"
#include "stream/data_processor.h"

class DataSource;
class Output;
class PipelineHelp;
class ProgressMonitor;

class ZipPipeline : public ZipCryptParams {
 public:
  ZipPipeline();
  ~ZipPipeline() override;

  void setCompressionLevel(int level) { compressionLevel_ = level; }
  void setSrcAes(bool on) { srcAes_ = on; }
  void setSrcIsCompressed(bool on) { srcIsCompressed_ = on; }
  void setDestIsCompressed(bool on) { destIsCompressed_ = on; }
  void setOutput(Output* output) { output_ = output; }
  void setProgressMonitor(ProgressMonitor* monitor) { progressMonitor_ = monitor; }
  // The entry's method as stored; 0 (stored) means the source is not
  // compressed whatever the flag says.
  void setActualCompressionMethod(int method) { actualCompressionMethod_ = method; }

  // The source: bytes copied in (with 4 spare bytes behind them), a file,
  // or a data source (owned: destroyed with the pipeline).
  bool setSourceData(const void* data, uint32_t length, int tag);
  void setSourceFile(const char* utf8Path);
  void setBorrowedSource(DataSource* source) { borrowedSource_ = source; }
  void setOwnedSource(DataSource* source);

  // crc: the CRC-32 the mode reports (c_to_u: of the decoded bytes).
  bool run(uint32_t& crc, LogBase& log, int calledFrom, bool verbose);

  uint64_t numBytesIn() const { return numBytesIn_; }
  uint64_t numBytesOut() const { return numBytesOut_; }
  uint64_t sourceOverrun() const { return sourceOverrun_; }

 private:
  DataSource* dataSource() const;
  void prepare(PipelineHelp& helper) const;
  bool c_to_u(uint32_t& crc, LogBase& log);
  bool u_to_u(uint32_t& crc, LogBase& log);
  bool c_to_c(uint32_t& crc, LogBase& log);
  bool u_to_c(uint32_t& crc, LogBase& log);
  bool streamToDest(uint32_t& crc, LogBase& log);
  bool compress64(uint32_t& crc, LogBase& log);

  bool verbose_ = false;
  bool srcIsFile_ = false;
  bool srcPwdProt_ = false;
  int srcAesAlgorithm_ = 0;
  bool srcIsCompressed_ = false;
  bool destIsCompressed_ = false;
  bool srcAes_ = false;
  StringBuffer srcPath_;
  int actualCompressionMethod_ = -1;
  Output* output_ = nullptr;
  DataSource* borrowedSource_ = nullptr;
  std::unique_ptr<DataSource> ownedSource_;
  DataBuffer srcData_;
  int compressionLevel_ = 6;
  uint64_t numBytesIn_ = 0;
  uint64_t numBytesOut_ = 0;
  uint64_t sourceOverrun_ = 0;
  ProgressMonitor* progressMonitor_ = nullptr;
};
