/*
 * Drives one transfer between a source and a sink for the ZIP layer: DEFLATE decoding through an
 * InflateState2 that writes into a CRC-computing FileDataSink, and one-stage DataPipelines for CRC
 * copies, traditional decryption, encrypting copies and compression. Each public method resets its
 * out-parameters, builds a memory, file-handle or caller-supplied source and a sink on the stack,
 * runs, and then reads the counts and CRC from the processor or sink. Processors take this
 * helper's crypt parameters through copyCryptParams, and sinks and pipelines take the shared
 * progressMonitor, so both must be set before a call. A sink write failure found after the run
 * turns a processor's success into failure.
 */
#include "stream/pipeline_help.h"

#include <memory>
#include <new>

#include "fs/tavlin_handle.h"
#include "fs/whole_file.h"
#include "stream/data_pipeline.h"
#include "stream/data_sinks.h"
#include "stream/deflate_processor.h"
#include "stream/file_data_source.h"
#include "stream/inflate_state2.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"
#include "stream/progress_monitor.h"
#include "stream/pwd_protect.h"
#include "stream/zip_processors.h"

PipelineHelp::PipelineHelp() = default;
PipelineHelp::~PipelineHelp() = default;

namespace {

// The sink every decoding driver writes through.
void prepareSink(FileDataSink& sink, Output* output, ProgressMonitor* monitor) {
  // Every decoding driver reads its result CRC from the sink with getCrc32, so CRC computation
  // must be on before the decoder pushes any bytes.
  sink.setComputeCrc(true);
  sink.setOutput(output);
  sink.setProgressMonitor(monitor);
}

// A null monitor counts as never aborted, so the progress monitor is optional for every driver.
bool aborted(ProgressMonitor* monitor) { return monitor != nullptr && monitor->aborted(); }

// Runs processor, already joined to its source and sink, as the only stage
// of a pipeline.
bool runSingleStage(DataProcessor& processor, ProgressMonitor* monitor, LogBase& log) {
  // The work buffer is allocated before the pipeline is built; if that fails, nothing runs and the
  // caller's out-parameters keep the zeros they were reset to.
  if (!processor.allocWorkBuffer(PipelineHelp::kWorkBufferSize)) {
    log.addError("Out of memory for the pipeline's work buffer.");
    return false;
  }
  // The pipeline holds only a pointer to processor, which lives in the caller's frame and so
  // outlives this local pipeline.
  DataPipeline pipeline;
  pipeline.addProcessor(&processor);
  return pipeline.run(monitor, log);
}

}  // namespace

// ---- Decoding ---------------------------------------------------------------------

bool PipelineHelp::inflateMemoryToOutput(const unsigned char* data, uint32_t length, Output* output,
                                         uint32_t& crc, LogBase& log, bool verbose) {
  // crc is cleared first so that every failure return, including the null-data check, leaves it at
  // 0.
  crc = 0;
  if (data == nullptr) {
    log.addError("No input data");
    return false;
  }
  // The nothrow allocation turns out-of-memory into a logged false instead of an exception.
  std::unique_ptr<InflateState2> inflater(new (std::nothrow) InflateState2());
  if (!inflater) {
    log.addError("Out of memory for the DEFLATE decoder.");
    return false;
  }
  FileDataSink sink;
  // The sink is prepared and attached before decoding because the decoder pushes its output
  // through it as it goes.
  prepareSink(sink, output, progressMonitor);
  inflater->setSink(&sink);
  bool ok;
  // Both branches make the same call; the verbose one only wraps it in a named log context that
  // closes at the end of the block.
  if (verbose) {
    LogContextExit context(log, "inflateDataB");
    ok = inflater->inflateDataB(data, length, log, verbose);
  } else {
    ok = inflater->inflateDataB(data, length, log, verbose);
  }
  // The decoder has logged its own failure, an internal error included.
  if (sink.writeFailed()) {
    log.addError("Sink write failed.");
    return false;
  }
  if (!ok) return false;
  crc = sink.getCrc32();
  return true;
}

bool PipelineHelp::inflateSource(InflateState2& inflater, DataSource* source, uint32_t& overrun,
                                 LogBase& log, bool verbose) {
  // overrun is cleared first so an allocation failure leaves it at 0.
  overrun = 0;
  // The input and scratch buffers are sized by InflateState2's constants and freed by unique_ptr
  // on every return path.
  std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[InflateState2::kInputBufferSize]);
  std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[InflateState2::kScratchSize]);
  if (!input || !scratch) {
    log.addError("Internal error occurred when inflating from data source.");
    // A progress marker of 0 records that the failure happened before any decoding started.
    log.addDataInt("progressMarker", 0);
    return false;
  }
  std::unique_ptr<LogContextExit> context;
  // The context is held in a unique_ptr so it stays open until return, covering the result logging
  // below as well as the decode call.
  if (verbose) context.reset(new LogContextExit(log, "inflator"));
  int errorCode = 0;
  int progressMarker = 0;
  const bool ok = inflater.inflateDataC(source, input.get(), scratch.get(), InflateState2::kScratchSize,
                                        errorCode, progressMarker, overrun, log, verbose);
  if (verbose) {
    log.addDataInt("returnedFromLoc", errorCode);
    log.addDataInt("progressMarker", progressMarker);
  }
  if (!ok) {
    log.addError("Inflate from data source failed.");
    log.addDataInt("InflateErrorCode", errorCode);
    // kAborted gets an extra message on top of the generic failure and the error code.
    if (errorCode == InflateState2::kAborted) log.addError("Inflate aborted by application event callback.");
  }
  return ok;
}

bool PipelineHelp::inflateFileToOutput(const char* path, Output* output, uint32_t& crc, LogBase& log,
                                       bool verbose) {
  crc = 0;
  if (path == nullptr) {
    log.addError("Inflate failed: no input filename");
    return false;
  }
  // The UTF-8 path is converted for the size lookup and the open; the in-memory fallback passes
  // the raw path to loadFile.
  XString p;
  p.setFromUtf8(path);
  std::unique_ptr<InflateState2> inflater(new (std::nothrow) InflateState2());
  if (!inflater) {
    log.addError("Exception occurred while inflating file");
    return false;
  }
  FileDataSink sink;
  prepareSink(sink, output, progressMonitor);
  inflater->setSink(&sink);

  bool ok = false;
  bool sizeKnown = false;
  // A LogNull keeps a failed size lookup out of the caller's log; sizeKnown then stays false and
  // the file is loaded whole.
  LogNull quiet;
  const int64_t size = fsys::fileSizeByPath(p, quiet, sizeKnown);
  TavlinHandle handle;
  int errorClass = 0;
  // Streaming is used only when the size is known, exceeds kStreamFileAbove and the open succeeds;
  // a 5,000,000-byte file streams, a 3,000,000-byte one is loaded into memory, and a failed open
  // also falls back to loading.
  if (sizeKnown && size > kStreamFileAbove && handle.openForRead(p, errorClass, log)) {
    FileDataSource source;
    source.setHandle(&handle);
    uint32_t overrun = 0;
    // The streaming pass is always quiet; verbose affects only the in-memory path.
    ok = inflateSource(*inflater, &source, overrun, log, false);
    // An abort from the monitor overrides a successful decode, so a partly written output is
    // reported as failure.
    if (aborted(progressMonitor)) {
      log.addError("Inflate aborted by application.");
      ok = false;
    }
    handle.close();
  } else {
    DataBuffer data;
    // A failed load returns straight away, with crc still 0.
    if (!data.loadFile(path, log)) return false;
    ok = inflater->inflateDataB(data.getData(), data.getSize(), log, verbose);
    // An internal decoder error counts as failure even if inflateDataB returned true.
    if (inflater->internalError()) ok = false;
  }
  // The write-failure check covers both paths, and the CRC is taken only when decoding and writing
  // both succeeded.
  if (sink.writeFailed()) {
    log.addError("Inflate failed to write to output file");
    return false;
  }
  if (ok) crc = sink.getCrc32();
  return ok;
}

bool PipelineHelp::inflateSourceToOutput(DataSource* source, Output* output, LogBase& log,
                                         uint32_t& overrun, uint32_t& crc, bool verbose) {
  crc = 0;
  overrun = 0;
  std::unique_ptr<InflateState2> inflater(new (std::nothrow) InflateState2());
  if (!inflater) {
    log.addError("Failed when inflating from data source..");
    return false;
  }
  FileDataSink sink;
  prepareSink(sink, output, progressMonitor);
  // The sink logs into the caller's log during decoding.
  sink.setLog(&log);
  inflater->setSink(&sink);
  const bool ok = inflateSource(*inflater, source, overrun, log, false);
  // The checks run in a fixed order (internal error, abort, write failure), so only the first
  // matching message is logged and crc stays 0.
  if (inflater->internalError()) {
    log.addError("Failed to inflate from data source (2)");
    return false;
  }
  if (aborted(progressMonitor)) {
    log.addError("Inflate aborted by application..");
    return false;
  }
  if (sink.writeFailed()) {
    log.addError("Failed to inflate from data source because sink write failed.");
    return false;
  }
  sink.setLog(nullptr);
  if (ok) {
    crc = sink.getCrc32();
    if (verbose) log.addDataHex("inflatorOutputCrc", crc);
  } else if (verbose) {
    log.addError("Inflate failed.");
  }
  return ok;
}

// ---- Copies and CRC scans ------------------------------------------------------------

bool PipelineHelp::runCrcPipeline(DataSource& source, DataSink& sink, uint64_t& numBytes,
                                  uint32_t& crc, LogBase& log) {
  numBytes = 0;
  crc = 0;
  CrcProcessor processor;
  // Like every processor here, CrcProcessor receives this helper's crypt parameters before it
  // runs.
  processor.copyCryptParams(*this);
  processor.setSource(&source);
  processor.setSink(&sink);
  // The sink reports progress to the same monitor that the pipeline checks.
  sink.setProgressMonitor(progressMonitor);
  if (!runSingleStage(processor, progressMonitor, log)) return false;
  // numBytes and crc are filled only after the pipeline succeeds; on failure they stay 0.
  numBytes = processor.getNumBytesOut();
  crc = processor.getCrc();
  return true;
}

bool PipelineHelp::copyHandleToOutput(TavlinHandle& handle, Output* output, uint64_t& numBytes,
                                      uint32_t& crc, LogBase& log) {
  FileDataSource source;
  source.setHandle(&handle);
  FileDataSink sink;
  sink.setOutput(output);
  sink.setLog(&log);
  // numBytes and crc keep the processor's values even when a sink write failure makes the result
  // false.
  const bool ok = runCrcPipeline(source, sink, numBytes, crc, log);
  return ok && !sink.writeFailed();
}

bool PipelineHelp::copyMemoryToOutput(const unsigned char* data, uint32_t length, Output* output,
                                      uint32_t& crc, LogBase& log) {
  MemoryDataSource source;
  source.setData(data, length, false);
  FileDataSink sink;
  sink.setOutput(output);
  sink.setLog(&log);
  uint64_t numBytes = 0;
  const bool ok = runCrcPipeline(source, sink, numBytes, crc, log);
  return ok && !sink.writeFailed();
}

// ---- Traditional ZIP encryption --------------------------------------------------------

bool PipelineHelp::runDecryptPipeline(PwdProtect* decryptor, DataSource& source, Output* output,
                                      uint64_t& numBytes, uint32_t& crc, LogBase& log) {
  numBytes = 0;
  crc = 0;
  // A null decryptor is rejected before any processor is built, so nothing is read from source.
  if (decryptor == nullptr) {
    log.addError("No decryptor for password-protected data.");
    return false;
  }
  ZipDecodeProcessor processor;
  processor.copyCryptParams(*this);
  processor.setDecryptor(decryptor);
  processor.setSource(&source);
  FileDataSink sink;
  sink.setOutput(output);
  sink.setLog(&log);
  // Here the CRC comes from the sink, over the decrypted bytes actually written, not from the
  // processor.
  sink.setComputeCrc(true);
  sink.setProgressMonitor(progressMonitor);
  processor.setSink(&sink);
  const bool ok = runSingleStage(processor, progressMonitor, log);
  // A write failure is tested before ok, so numBytes and crc stay 0 whenever any byte failed to
  // reach the output.
  if (sink.writeFailed()) {
    log.addError("Failed to write the decrypted data to the output.");
    return false;
  }
  if (!ok) return false;
  numBytes = processor.getNumBytesOut();
  crc = sink.getCrc32();
  return true;
}

bool PipelineHelp::decryptSourceToOutput(PwdProtect* decryptor, DataSource* source, Output* output,
                                         uint64_t& numBytes, uint32_t& crc, LogBase& log) {
  numBytes = 0;
  crc = 0;
  // The null check lets runDecryptPipeline take the source by reference.
  if (source == nullptr) {
    log.addError("No data source to decrypt.");
    return false;
  }
  return runDecryptPipeline(decryptor, *source, output, numBytes, crc, log);
}

bool PipelineHelp::decryptMemoryToOutput(PwdProtect* decryptor, const unsigned char* data, uint32_t length,
                                         Output* output, uint64_t& numBytes, uint32_t& crc, LogBase& log) {
  numBytes = 0;
  crc = 0;
  if (data == nullptr) {
    log.addError("No src data for decoding...");
    return false;
  }
  MemoryDataSource source;
  source.setData(data, length, false);
  return runDecryptPipeline(decryptor, source, output, numBytes, crc, log);
}

bool PipelineHelp::runEncryptingCopy(DataSource& source, Output* output, uint64_t& numBytesIn,
                                     uint64_t& numBytesOut, uint32_t& crc, LogBase& log) {
  numBytesIn = numBytesOut = 0;
  crc = 0;
  // Without the password option this would be a plain copy under a name
  // that promises encryption.
  if (!pwdProtect || encryption != 0) {
    log.addError("Copy with encryption asked for, but traditional encryption is not set.");
    return false;
  }
  ZipCrcProcessor processor;
  processor.copyCryptParams(*this);
  processor.setSource(&source);
  FileDataSink sink;
  sink.setOutput(output);
  sink.setLog(&log);
  sink.setProgressMonitor(progressMonitor);
  processor.setSink(&sink);
  const bool ok = runSingleStage(processor, progressMonitor, log);
  if (sink.writeFailed()) {
    log.addError("Failed to write the encrypted data to the output.");
    return false;
  }
  if (!ok) return false;
  // The input and output counts differ because the processor writes more than it receives.
  numBytesIn = processor.getNumBytesReceived();
  numBytesOut = processor.getNumBytesOut();
  crc = processor.getCrc();
  return true;
}

bool PipelineHelp::copyHandleEncrypting(TavlinHandle& handle, Output* output, uint64_t& numBytesIn,
                                        uint64_t& numBytesOut, uint32_t& crc, LogBase& log) {
  numBytesIn = numBytesOut = 0;
  crc = 0;
  // A closed handle is rejected before a FileDataSource is built on it.
  if (!handle.isOpen()) {
    log.addError("Failed to copy, file handle is not open.");
    return false;
  }
  FileDataSource source;
  source.setHandle(&handle);
  return runEncryptingCopy(source, output, numBytesIn, numBytesOut, crc, log);
}

bool PipelineHelp::copyMemoryEncrypting(const unsigned char* data, uint32_t length, Output* output,
                                        uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc,
                                        LogBase& log) {
  numBytesIn = numBytesOut = 0;
  crc = 0;
  if (data == nullptr) {
    log.addError("Cannot copy, data is NULL.");
    return false;
  }
  MemoryDataSource source;
  source.setData(data, length, false);
  return runEncryptingCopy(source, output, numBytesIn, numBytesOut, crc, log);
}

// A non-null pointer with length 0 still runs the pipeline over an empty source.
bool PipelineHelp::crcOfMemory(const unsigned char* data, uint32_t length, uint32_t& crc, LogBase& log) {
  crc = 0;
  if (data == nullptr) {
    log.addError("Cannot scan to find CRC, data is NULL.");
    return false;
  }
  MemoryDataSource source;
  source.setData(data, length, false);
  // NullDataSink discards the bytes, so only the CRC and the count are produced.
  NullDataSink sink;
  uint64_t numBytes = 0;
  return runCrcPipeline(source, sink, numBytes, crc, log);
}

bool PipelineHelp::crcOfSource(DataSource* source, uint32_t& crc, LogBase& log) {
  crc = 0;
  // A null source fails without logging, unlike the memory and handle scans.
  if (source == nullptr) return false;
  NullDataSink sink;
  uint64_t numBytes = 0;
  return runCrcPipeline(*source, sink, numBytes, crc, log);
}

bool PipelineHelp::crcOfHandle(TavlinHandle& handle, uint32_t& crc, LogBase& log) {
  crc = 0;
  if (!handle.isOpen()) {
    log.addError("Failed to scan for CRC, file handle is not open.");
    return false;
  }
  FileDataSource source;
  source.setHandle(&handle);
  NullDataSink sink;
  uint64_t numBytes = 0;
  // A failed scan adds this message after whatever the pipeline itself logged.
  if (!runCrcPipeline(source, sink, numBytes, crc, log)) {
    log.addError("Data pipeline did not complete!");
    return false;
  }
  return true;
}

// ---- Compressing ----------------------------------------------------------------------

namespace {

// Defaults are the values reported on failure: zero counts and CRC, and adler32 1, which is the
// Adler-32 of no bytes.
struct DeflateResult {
  uint64_t numBytesIn = 0;
  uint64_t numBytesOut = 0;
  uint32_t crc = 0;
  uint32_t adler32 = 1;
};

// Runs a DeflateProcessor from source into sink with the helper's
// encryption settings and progress monitor.
bool runDeflatePipeline(const PipelineHelp& help, DataSource& source, DataSink& sink, int level,
                        bool zlibMode, DeflateResult& result, LogBase& log) {
  // The result is reset before running, so a failed run leaves the failure values of DeflateResult
  // in it.
  result = DeflateResult();
  DeflateProcessor processor(level, true, zlibMode);
  processor.copyCryptParams(help);
  processor.setSource(&source);
  processor.setSink(&sink);
  // The sink takes the helper's monitor here because the destination-specific callers do not set
  // it.
  sink.setProgressMonitor(help.progressMonitor);
  if (!runSingleStage(processor, help.progressMonitor, log)) {
    log.addError("Failed to compress.");
    return false;
  }
  result.numBytesIn = processor.getNumBytesReceived();
  result.numBytesOut = processor.getNumBytesOut();
  result.crc = processor.getCrc();
  result.adler32 = processor.getAdler32();
  return true;
}

// Where the compressed bytes go: an Output (through a FileDataSink) or
// the end of a DataBuffer.
struct DeflateDestination {
  Output* output = nullptr;
  DataBuffer* buffer = nullptr;
};

// A buffer destination takes precedence: when buffer is set, output is ignored and no
// write-failure check is made.
bool runDeflateTo(const PipelineHelp& help, DataSource& source, const DeflateDestination& to, int level,
                  bool zlibMode, DeflateResult& result, LogBase& log) {
  if (to.buffer != nullptr) {
    DataBufferSink sink;
    sink.setDataBuffer(to.buffer);
    return runDeflatePipeline(help, source, sink, level, zlibMode, result, log);
  }
  FileDataSink sink;
  sink.setOutput(to.output);
  sink.setLog(&log);
  const bool ok = runDeflatePipeline(help, source, sink, level, zlibMode, result, log);
  if (sink.writeFailed()) {
    log.addError("Failed to write the compressed data to the output.");
    // On a write failure the result is reset, so counts read 0 even though the processor ran.
    result = DeflateResult();
    return false;
  }
  return ok;
}

bool compressMemoryTo(const PipelineHelp& help, const unsigned char* data, uint32_t length,
                      const DeflateDestination& to, int level, DeflateResult& result, LogBase& log) {
  result = DeflateResult();
  if (data == nullptr) {
    log.addError("Cannot compress, data is NULL.");
    return false;
  }
  MemoryDataSource source;
  source.setData(data, length, false);
  // Memory and handle compression always run with zlibMode off; only compressSourceToOutput passes
  // the caller's choice.
  return runDeflateTo(help, source, to, level, false, result, log);
}

bool compressHandleTo(const PipelineHelp& help, TavlinHandle& handle, const DeflateDestination& to, int level,
                      DeflateResult& result, LogBase& log) {
  result = DeflateResult();
  if (!handle.isOpen()) {
    log.addError("Failed to compress, file handle is not open.");
    return false;
  }
  FileDataSource source;
  source.setHandle(&handle);
  return runDeflateTo(help, source, to, level, false, result, log);
}

// The values are copied whatever ok is; callers rely on the result already holding zeros after a
// failure.
bool takeResult(bool ok, const DeflateResult& result, uint64_t& numBytesIn, uint64_t& numBytesOut,
                uint32_t& crc) {
  numBytesIn = result.numBytesIn;
  numBytesOut = result.numBytesOut;
  crc = result.crc;
  return ok;
}

}  // namespace

bool PipelineHelp::compressMemoryToOutput(const unsigned char* data, uint32_t length, Output* output,
                                          int level, uint64_t& numBytesIn, uint64_t& numBytesOut,
                                          uint32_t& crc, LogBase& log) {
  DeflateResult result;
  DeflateDestination to;
  to.output = output;
  const bool ok = compressMemoryTo(*this, data, length, to, level, result, log);
  return takeResult(ok, result, numBytesIn, numBytesOut, crc);
}

bool PipelineHelp::compressSourceToOutput(DataSource* source, Output* output, int level, bool zlibMode,
                                          uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc,
                                          uint32_t& adler32, LogBase& log) {
  DeflateResult result;
  DeflateDestination to;
  to.output = output;
  bool ok = false;
  // A null source logs an error and leaves the result at its defaults, so the counts are 0 and
  // adler32 is 1.
  if (source == nullptr) {
    log.addError("No data source to compress.");
  } else {
    ok = runDeflateTo(*this, *source, to, level, zlibMode, result, log);
  }
  // adler32 is copied separately because takeResult handles only the counts and the CRC.
  adler32 = result.adler32;
  return takeResult(ok, result, numBytesIn, numBytesOut, crc);
}

bool PipelineHelp::compressHandleToOutput(TavlinHandle& handle, Output* output, int level,
                                          uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc,
                                          LogBase& log) {
  DeflateResult result;
  DeflateDestination to;
  to.output = output;
  const bool ok = compressHandleTo(*this, handle, to, level, result, log);
  return takeResult(ok, result, numBytesIn, numBytesOut, crc);
}

// The compressed bytes are appended after whatever compressed already holds, through a
// DataBufferSink.
bool PipelineHelp::compressMemoryToBuffer(const unsigned char* data, uint32_t length, DataBuffer& compressed,
                                          int level, uint64_t& numBytesIn, uint64_t& numBytesOut,
                                          uint32_t& crc, LogBase& log) {
  DeflateResult result;
  DeflateDestination to;
  to.buffer = &compressed;
  const bool ok = compressMemoryTo(*this, data, length, to, level, result, log);
  return takeResult(ok, result, numBytesIn, numBytesOut, crc);
}

bool PipelineHelp::compressHandleToBuffer(TavlinHandle& handle, DataBuffer& compressed, int level,
                                          uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc,
                                          LogBase& log) {
  DeflateResult result;
  DeflateDestination to;
  to.buffer = &compressed;
  const bool ok = compressHandleTo(*this, handle, to, level, result, log);
  return takeResult(ok, result, numBytesIn, numBytesOut, crc);
}
