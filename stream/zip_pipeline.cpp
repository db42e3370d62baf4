/*
 * Converts one ZIP entry's bytes from the form the source holds into the form the destination
 * wants. run resets the per-run state and hands over to runSteps. runSteps first lets aesStep and
 * passwordStep strip any source encryption, which may replace the source with a temporary file or
 * a new buffer. It then picks one of c_to_u, u_to_u, c_to_c or u_to_c from the two compression
 * flags and calls it through a member pointer. Modes may inflate to a temporary file and chain
 * into another mode, and all of them read whichever source is current: a data source, the file at
 * srcPath_, or srcData_.
 */
#include "stream/zip_pipeline.h"

#include <cstring>

#include "fs/tavlin_handle.h"
#include "stream/data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"

ZipPipeline::ZipPipeline() = default;
ZipPipeline::~ZipPipeline() = default;

// Copies the bytes into srcData_, replacing any earlier in-memory source, and clears the file
// flag. A data source set earlier is left in place and still wins in dataSource(). Null or empty
// input leaves an empty owned buffer and counts as success.
bool ZipPipeline::setSourceData(const void* data, uint32_t length, int) {
  srcData_.clear();
  srcDataOwned_ = true;
  srcIsFile_ = false;
  if (data == nullptr || length == 0) return true;
  // Four readable bytes behind the data, as decoders may look that far.
  if (length > 0xFFFFFFFFu - 4 || !srcData_.ensureCapacity(length + 4)) return false;
  srcData_.append(data, length);
  // ensureCapacity made room for the spare bytes but append counted only length in getSize, so
  // these zeros lie just past the data a decoder is given.
  std::memset(srcData_.getData() + length, 0, 4);
  return true;
}

// Points srcData_ at the caller's bytes without copying them. srcDataOwned_ becomes false only
// when there is something to borrow; a null or empty input only clears the buffer.
void ZipPipeline::borrowSourceData(const void* data, uint32_t length) {
  srcData_.clear();
  srcIsFile_ = false;
  if (data == nullptr || length == 0) return;
  srcData_.borrow(data, length);
  srcDataOwned_ = false;
}

// Needed before in-memory inflation, since borrowed bytes may end exactly at the last byte. The
// copy is built aside and moved in with takeFrom only once it is complete, so on an allocation
// failure srcData_ still holds the borrowed bytes.
bool ZipPipeline::ownSourceData() {
  if (srcDataOwned_) return true;
  // Borrowed bytes have nothing readable behind them: copied, with the
  // four spare bytes.
  DataBuffer copy;
  const uint32_t n = srcData_.getSize();
  if (n > 0xFFFFFFFFu - 4 || !copy.ensureCapacity(n + 4)) return false;
  copy.append(srcData_.getData(), n);
  std::memset(copy.getData() + n, 0, 4);
  srcData_.takeFrom(copy);
  srcDataOwned_ = true;
  return true;
}

// The path is stored either way, but a null path clears the file flag, so the in-memory or data
// source is used instead.
void ZipPipeline::setSourceFile(const char* utf8Path) {
  srcPath_.setString(utf8Path);
  srcIsFile_ = utf8Path != nullptr;
}

// Takes ownership; a source set earlier this way is destroyed by the reset.
void ZipPipeline::setOwnedSource(DataSource* source) { ownedSource_.reset(source); }

// An owned data source takes precedence over a borrowed one; null means the source is a file or
// srcData_.
DataSource* ZipPipeline::dataSource() const {
  return ownedSource_ ? ownedSource_.get() : borrowedSource_;
}

// Every helper starts from the pipeline's own crypt parameters (ZipPipeline is a ZipCryptParams)
// and its progress monitor. Callers that only compress or copy clear the helper's encryption
// fields after this.
void ZipPipeline::prepare(PipelineHelp& helper) const {
  helper.copyCryptParams(*this);
  helper.progressMonitor = progressMonitor_;
}

// crc and the overrun count are cleared first, so a run that fails early reports zero for both.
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
  // Captured before runSteps, because a successful decryption clears srcAes_, after which a WinZip
  // AES origin could no longer be told from the flags.
  const bool originallyWinZipAes = srcAes_ && srcAesAlgorithm_ == 4;
  const bool ok = runSteps(crc, log, originallyWinZipAes);
  // Every return of the steps, failures included, comes through here, so a
  // temporary file made on the way never outlives the run.
  if (ownsTempFile_) {
    if (verbose) log.addData("deletingTempFile", srcPath_.getString());
    LogNull quiet;
    deleteOwnedTempFile(quiet);
  }
  return ok;
}

bool ZipPipeline::runSteps(uint32_t& crc, LogBase& log, bool originallyWinZipAes) {
  if (!aesStep(log)) {
    log.addError("AES decryption failed.");
    return false;
  }
  // A stored entry (method 0) is never inflated, whatever setSrcIsCompressed said; the default of
  // -1 leaves the flag as it was set.
  if (actualCompressionMethod_ == 0) srcIsCompressed_ = false;
  // Runs after aesStep. passwordStep may inflate a compressed source into a temporary file and
  // clear srcIsCompressed_, which changes the mode chosen below.
  if (!passwordStep(log)) {
    log.addError("Password decode failed (Zip 2.0 legacy encryption).");
    return false;
  }
  if (verbose_) {
    log.addDataInt("srcIsCompressed", srcIsCompressed_ ? 1 : 0);
    log.addDataInt("destIsCompressed", destIsCompressed_ ? 1 : 0);
    log.addDataInt("originallyWinZipAesEncrypted", originallyWinZipAes ? 1 : 0);
    log.addDataInt("actualCompressionMethod", actualCompressionMethod_);
  }

  // Pairs the chosen mode's member function with its log context name and failure message, so the
  // call and the error report below are written once.
  struct Mode {
    bool (ZipPipeline::*step)(uint32_t&, LogBase&);
    const char* context;
    const char* failure;
  };
  Mode mode;
  // For example: compressed source with uncompressed destination picks c_to_u, both uncompressed
  // picks u_to_u, and both compressed picks c_to_c unless the source started as WinZip AES.
  if (srcIsCompressed_ && !destIsCompressed_) {
    mode = {&ZipPipeline::c_to_u, "c2u", "Compressed to uncompressed failed."};
  } else if (!srcIsCompressed_ && !destIsCompressed_) {
    mode = {&ZipPipeline::u_to_u, "u2u", "Uncompressed to uncompressed failed."};
  } else if (srcIsCompressed_ && !originallyWinZipAes) {
    mode = {&ZipPipeline::c_to_c, "c2c", "Compressed to compressed failed."};
  } else if (srcIsCompressed_) {
    // The decrypted WinZip AES data is compressed: decode it, then
    // compress it again for the destination (which may want encryption).
    const bool sourceHasBytes = srcIsFile_ || srcData_.getSize() != 0 || dataSource() != nullptr;
    if (actualCompressionMethod_ != 0 && sourceHasBytes && !inflateToTemp("InflateToTemp8", log)) {
      log.addDataInt("calledFrom", 8);
      log.addError("Failed to inflate WinZip AES encrypted data to temp");
      return false;
    }
    mode = {&ZipPipeline::u_to_c, "u2c", "Uncompressed to compressed failed. (after WinZip AES decryption)"};
  } else {
    // Reached only with an uncompressed source and a compressed destination.
    mode = {&ZipPipeline::u_to_c, "u2c", "Uncompressed to compressed failed."};
  }
  bool ok;
  // The named log context is opened only in verbose runs and ends when its block closes.
  if (verbose_) {
    LogContextExit context(log, mode.context);
    ok = (this->*mode.step)(crc, log);
  } else {
    ok = (this->*mode.step)(crc, log);
  }
  if (!ok) log.addError(mode.failure);
  return ok;
}

// Decodes raw DEFLATE from the current source straight into output_ and reports the CRC-32 of the
// decoded bytes. Sources are tried in order: data source, then file, then memory. An empty memory
// buffer succeeds with crc 0 and writes nothing.
bool ZipPipeline::c_to_u(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Compressed to uncompressed (c_to_u)");
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest out for inflate.");
    return false;
  }
  if (encryption != 0 || pwdProtect) {
    // An encrypted destination: decoded into a temporary file first, then
    // encrypted as an uncompressed source is. Decoding straight into the
    // output would write the plaintext where ciphertext was asked for.
    if (!inflateToTemp("InflateToTemp9", log)) return false;
    return u_to_u(crc, log);
  }
  PipelineHelp helper;
  prepare(helper);
  if (DataSource* source = dataSource()) {
    if (verbose_) log.addInfo("inflating from a data source");
    uint32_t overrun = 0;
    const bool ok = helper.inflateSourceToOutput(source, output_, log, overrun, crc, verbose_);
    // Kept so that sourceOverrun() can report the helper's figure after the run.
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
  // Borrowed bytes are copied first, so the inflater may read the four spare bytes past the end.
  if (!ownSourceData()) {
    log.addError("Out of memory for the source data.");
    return false;
  }
  const bool ok = helper.inflateMemoryToOutput(srcData_.getData(), srcData_.getSize(), output_, crc,
                                               log, verbose_);
  if (!ok) log.addError("Inflate from memory source failed.");
  return ok;
}

namespace {

// Accepts 0 (none), 1 to 3 (by cipher type) and 4 (WinZip AES); each mode refuses any other value
// before touching the source.
bool knownEncryption(int encryption) { return encryption >= 0 && encryption <= 4; }

void reportUnknownEncryption(int encryption, LogBase& log) {
  log.addError("Unsupported destination encryption");
  log.addDataInt("encryption", encryption);
}

}  // namespace

// Sends uncompressed bytes to an uncompressed destination, encrypting on the way when asked. With
// encryption 4 the source is written as WinZip AES as it stands. With 1 to 3 it is compressed into
// a new source, encrypted in place, and then the ciphertext is streamed out. Otherwise pwdProtect
// takes the traditional route, and with neither the bytes are copied unchanged.
bool ZipPipeline::u_to_u(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Uncompressed to uncompressed (u_to_u)");
  crc = 0;
  if (!knownEncryption(encryption)) {
    reportUnknownEncryption(encryption, log);
    return false;
  }
  if (encryption == 4) return wzAesEncryptSource(log);
  if (encryption != 0) {
    // The ciphertext covers raw DEFLATE data in every mode (see the
    // header), a stored entry included.
    if (!compressToTemp(log)) {
      log.addError("Failed to compress to temp for encryption.");
      return false;
    }
    // encryptSourceByType replaces the source with its ciphertext, so streamToDest copies
    // ciphertext rather than the plaintext.
    if (!encryptSourceByType(log)) return false;
    return streamToDest(crc, log);
  }
  if (pwdProtect) return copyWithPassword(crc, log);
  return streamToDest(crc, log);
}

// Keeps compressed data compressed. Without any encryption the compressed bytes are copied
// unchanged. With any encryption the source is first inflated into a temporary file and handed to
// u_to_c, which compresses and encrypts it afresh. For encryption 4, a file source or a missing
// output is refused before inflating.
bool ZipPipeline::c_to_c(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Compressed to compressed (c_to_c)");
  crc = 0;
  if (!knownEncryption(encryption)) {
    reportUnknownEncryption(encryption, log);
    return false;
  }
  if (encryption == 4) {
    if (srcIsFile_) {
      log.addError("Internal Error: source should not be a file (24)");
      return false;
    }
    if (output_ == nullptr) {
      log.addError("Internal Error: dest output is NULL (25)");
      return false;
    }
    if (!inflateToTemp("InflateToTemp5", log)) return false;
    return u_to_c(crc, log);
  }
  if (encryption != 0) {
    // Decoded and compressed again, so that the ciphertext covers raw
    // DEFLATE data as in u_to_c.
    if (!inflateToTemp("InflateToTemp6", log)) return false;
    return u_to_c(crc, log);
  }
  if (pwdProtect) {
    if (!inflateToTemp("InflateToTemp7", log)) return false;
    return u_to_c(crc, log);
  }
  return streamToDest(crc, log);
}

// Compresses an uncompressed source for the destination. With encryption 1 to 4 the source is
// first deflated by compressToTemp. Type 4 then writes that result as WinZip AES. Types 1 to 3
// encrypt it and compress the ciphertext again through compress64, which gives the
// ciphertext-of-deflate form. pwdProtect alone compresses with traditional encryption; otherwise
// the source is simply compressed.
bool ZipPipeline::u_to_c(uint32_t& crc, LogBase& log) {
  if (verbose_) log.addInfo("Uncompressed to compressed (u_to_c)");
  crc = 0;
  if (!knownEncryption(encryption)) {
    reportUnknownEncryption(encryption, log);
    return false;
  }
  if (encryption != 0) {
    if (verbose_) log.addInfo("AES Encrypting...");
    {
      LogContextExit context(log, "compressToTemp");
      const bool ok = compressToTemp(log);
      // Logged whether or not compressToTemp succeeded; it zeroes the counts at its start, so a
      // failure shows what it had reached.
      log.addDataInt64("outputByteCount", static_cast<int64_t>(numBytesOut_));
      if (!ok) {
        log.addError("Failed to compress to temp for encryption.");
        return false;
      }
    }
    if (encryption == 4) {
      LogContextExit context(log, "wzAesEncryptSource");
      crc = 0;
      return wzAesEncryptSource(log);
    }
    if (!encryptSourceByType(log)) return false;
    return compress64(crc, log);
  }
  if (pwdProtect) {
    if (verbose_) log.addInfo("Password protecting...");
    return compressToDestPwd64(crc, log);
  }
  if (verbose_) log.addInfo("Compressing...");
  return compress64(crc, log);
}

// Deflates the current source into output_ and fills numBytesIn_, numBytesOut_ and crc. A file is
// read through a handle. A data source is used only while srcData_ is empty. Otherwise the memory
// buffer is compressed.
bool ZipPipeline::compress64(uint32_t& crc, LogBase& log) {
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest output for compress64");
    return false;
  }
  PipelineHelp helper;
  prepare(helper);
  // Any encryption has been applied by the caller: this only compresses.
  helper.pwdProtect = false;
  helper.encryption = 0;
  if (srcIsFile_) {
    TavlinHandle handle;
    if (!openSourceFile(handle, "Failed to open file for reading (5)", log)) return false;
    return helper.compressHandleToOutput(handle, output_, compressionLevel_, numBytesIn_, numBytesOut_,
                                         crc, log);
  }
  DataSource* source = dataSource();
  // A non-empty srcData_ takes precedence over a data source here, unlike in streamToDest and
  // c_to_u.
  if (source != nullptr && srcData_.getSize() == 0) {
    uint32_t adler32 = 0;
    return helper.compressSourceToOutput(source, output_, compressionLevel_, false, numBytesIn_,
                                         numBytesOut_, crc, adler32, log);
  }
  // An empty source still makes a (short) valid stream.
  static const unsigned char kNothing[1] = {0};
  // kNothing only gives the compressor a non-null pointer; the length passed stays zero.
  const unsigned char* data = srcData_.getSize() != 0 ? srcData_.getData() : kNothing;
  return helper.compressMemoryToOutput(data, srcData_.getSize(), output_, compressionLevel_, numBytesIn_,
                                       numBytesOut_, crc, log);
}

// Copies the current source to output_ byte for byte. numBytesIn_ and numBytesOut_ get the same
// count, since nothing is compressed or encrypted here. An empty memory source succeeds with crc 0
// and nothing written.
bool ZipPipeline::streamToDest(uint32_t& crc, LogBase& log) {
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest output.");
    return false;
  }
  PipelineHelp helper;
  prepare(helper);
  // Any encryption has already been applied to the source itself, so the helper must not apply it
  // a second time.
  helper.pwdProtect = false;
  helper.encryption = 0;
  if (srcIsFile_) {
    if (verbose_) log.addInfo("streamToDest from file...");
    TavlinHandle handle;
    if (!openSourceFile(handle, "Failed to open file for reading (4)", log)) return false;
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
