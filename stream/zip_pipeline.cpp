#include "stream/zip_pipeline.h"

#include <cstring>

#include "fs/tavlin_handle.h"
#include "stream/data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"

ZipPipeline::ZipPipeline() = default;
ZipPipeline::~ZipPipeline() = default;

bool ZipPipeline::setSourceData(const void* data, uint32_t length, int) {
  srcData_.clear();
  srcIsFile_ = false;
  if (data == nullptr || length == 0) return true;
  // Four readable bytes behind the data, as decoders may look that far.
  if (length > 0xFFFFFFFFu - 4 || !srcData_.ensureCapacity(length + 4)) return false;
  srcData_.append(data, length);
  std::memset(srcData_.getData() + length, 0, 4);
  return true;
}

void ZipPipeline::setSourceFile(const char* utf8Path) {
  srcPath_.setString(utf8Path);
  srcIsFile_ = utf8Path != nullptr;
}

void ZipPipeline::setOwnedSource(DataSource* source) { ownedSource_.reset(source); }

DataSource* ZipPipeline::dataSource() const {
  return ownedSource_ ? ownedSource_.get() : borrowedSource_;
}

void ZipPipeline::prepare(PipelineHelp& helper) const {
  helper.copyCryptParams(*this);
  helper.progressMonitor = progressMonitor_;
}

bool ZipPipeline::run(uint32_t& crc, LogBase& log, int calledFrom, bool verbose) {
  crc = 0;
  verbose_ = verbose;
  sourceOverrun_ = 0;
  if (verbose) {
    log.addInfo("Running Zip pipeline...");
    log.addDataInt("calledFrom", calledFrom);
    log.addDataInt("m_srcAes", srcAes_ ? 1 : 0);
    log.addDataInt("m_srcAesAlgorithm", srcAesAlgorithm_);
  }
  const bool originallyWinZipAes = srcAes_ && srcAesAlgorithm_ == 4;

  if (srcAes_) {
    log.addError("Decrypting AES-encrypted ZIP entries is not available in this build.");
    log.addError("AES decryption failed.");
    return false;
  }
  if (actualCompressionMethod_ == 0) srcIsCompressed_ = false;
  if (srcPwdProt_) {
    log.addError("Decrypting traditionally encrypted ZIP entries is not available in this build.");
    log.addError("Password decode failed (Zip 2.0 legacy encryption).");
    return false;
  }
  if (verbose) {
    log.addInfo("Not password protected.");
    log.addDataInt("srcIsCompressed", srcIsCompressed_ ? 1 : 0);
    log.addDataInt("destIsCompressed", destIsCompressed_ ? 1 : 0);
    log.addDataInt("originallyWinZipAesEncrypted", originallyWinZipAes ? 1 : 0);
    log.addDataInt("actualCompressionMethod", actualCompressionMethod_);
  }

  struct Mode {
    bool (ZipPipeline::*step)(uint32_t&, LogBase&);
    const char* context;
    const char* failure;
  };
  Mode mode;
  if (srcIsCompressed_ && !destIsCompressed_) {
    mode = {&ZipPipeline::c_to_u, "c2u", "Compressed to uncompressed failed."};
  } else if (!srcIsCompressed_ && !destIsCompressed_) {
    mode = {&ZipPipeline::u_to_u, "u2u", "Uncompressed to uncompressed failed."};
  } else if (srcIsCompressed_ && !originallyWinZipAes) {
    mode = {&ZipPipeline::c_to_c, "c2c", "Compressed to compressed failed."};
  } else {
    mode = {&ZipPipeline::u_to_c, "u2c", "Uncompressed to compressed failed."};
  }
  bool ok;
  if (verbose) {
    LogContextExit context(log, mode.context);
    ok = (this->*mode.step)(crc, log);
  } else {
    ok = (this->*mode.step)(crc, log);
  }
  if (!ok) log.addError(mode.failure);
  return ok;
}

bool ZipPipeline::c_to_u(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Compressed to uncompressed (c_to_u)");
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest out for inflate.");
    return false;
  }
  PipelineHelp helper;
  prepare(helper);
  if (DataSource* source = dataSource()) {
    if (verbose_) log.addInfo("inflating from a data source");
    uint32_t overrun = 0;
    const bool ok = helper.inflateSourceToOutput(source, output_, log, overrun, crc, verbose_);
    sourceOverrun_ = overrun;
    if (!ok) log.addError("Inflate from data source failed.");
    return ok;
  }
  if (srcIsFile_) {
    if (verbose_) {
      log.addInfo("inflating from a file");
      log.addData("fromFile", srcPath_.getString());
    }
    const bool ok = helper.inflateFileToOutput(srcPath_.getString(), output_, crc, log, verbose_);
    if (!ok) log.addError("Inflate from file source failed.");
    return ok;
  }
  if (srcData_.getSize() == 0) {
    if (verbose_) log.addInfo("compressed source is empty.");
    return true;
  }
  if (verbose_) log.addInfo("inflating from in-memory compressed data");
  const bool ok = helper.inflateMemoryToOutput(srcData_.getData(), srcData_.getSize(), output_, crc,
                                               log, verbose_);
  if (!ok) log.addError("Inflate from memory source failed.");
  return ok;
}

bool ZipPipeline::u_to_u(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Uncompressed to uncompressed (u_to_u)");
  if (encryption != 0 || pwdProtect) {
    log.addError("Encrypting ZIP entries is not available in this build.");
    return false;
  }
  return streamToDest(crc, log);
}

bool ZipPipeline::c_to_c(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Compressed to compressed (c_to_c)");
  if (encryption != 0 || pwdProtect) {
    log.addError("Encrypting ZIP entries is not available in this build.");
    return false;
  }
  return streamToDest(crc, log);
}

bool ZipPipeline::u_to_c(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Uncompressed to compressed (u_to_c)");
  crc = 0;
  if (encryption != 0 || pwdProtect) {
    log.addError("Encrypting ZIP entries is not available in this build.");
    return false;
  }
  if (verbose_) log.addInfo("Compressing...");
  return compress64(crc, log);
}

bool ZipPipeline::compress64(uint32_t& crc, LogBase& log) {
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest output for compress64");
    return false;
  }
  PipelineHelp helper;
  prepare(helper);
  if (srcIsFile_) {
    XString path;
    path.setFromUtf8(srcPath_.getString());
    TavlinHandle handle;
    int errorClass = 0;
    if (!handle.openForRead(path, errorClass, log)) {
      log.addError("Failed to open file for reading (5)");
      return false;
    }
    return helper.compressHandleToOutput(handle, output_, compressionLevel_, numBytesIn_, numBytesOut_,
                                         crc, log);
  }
  DataSource* source = dataSource();
  if (source != nullptr && srcData_.getSize() == 0) {
    uint32_t adler32 = 0;
    return helper.compressSourceToOutput(source, output_, compressionLevel_, false, numBytesIn_,
                                         numBytesOut_, crc, adler32, log);
  }
  // An empty source still makes a (short) valid stream.
  static const unsigned char kNothing[1] = {0};
  const unsigned char* data = srcData_.getSize() != 0 ? srcData_.getData() : kNothing;
  return helper.compressMemoryToOutput(data, srcData_.getSize(), output_, compressionLevel_, numBytesIn_,
                                       numBytesOut_, crc, log);
}

bool ZipPipeline::streamToDest(uint32_t& crc, LogBase& log) {
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest output.");
    return false;
  }
  PipelineHelp helper;
  prepare(helper);
  if (srcIsFile_) {
    if (verbose_) log.addInfo("streamToDest from file...");
    XString path;
    path.setFromUtf8(srcPath_.getString());
    TavlinHandle handle;
    int errorClass = 0;
    if (!handle.openForRead(path, errorClass, log)) {
      log.addError("Failed to open file for reading (4)");
      return false;
    }
    uint64_t copied = 0;
    const bool ok = helper.copyHandleToOutput(handle, output_, copied, crc, log);
    numBytesIn_ = numBytesOut_ = copied;
    return ok;
  }
  if (DataSource* source = dataSource()) {
    if (verbose_) log.addInfo("streamToDest from data source...");
    const bool ok = source->copyToOutput(*output_, progressMonitor_, log);
    numBytesIn_ = numBytesOut_ = source->totalRead();
    if (verbose_) log.addDataInt64("dsByteCount", static_cast<int64_t>(numBytesIn_));
    return ok;
  }
  if (verbose_) log.addInfo("streamToDest from memory...");
  numBytesIn_ = numBytesOut_ = srcData_.getSize();
  if (srcData_.getSize() == 0) return true;
  return helper.copyMemoryToOutput(srcData_.getData(), srcData_.getSize(), output_, crc, log);
}
