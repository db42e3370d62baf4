// ZipPipeline's encrypted roads and temporary files: decrypting the source
// (WinZip AES, encryption by cipher type, traditional encryption),
// encrypting the destination, and moving the source into temporary files
// and back. See zip_pipeline.h for the forms an entry takes.
#include <cstring>
#include <memory>

#include "crypto/cipher_by_type.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "fs/path_compose.h"
#include "fs/tavlin_handle.h"
#include "fs/whole_file.h"
#include "stream/cipher_file_by_type.h"
#include "stream/data_source.h"
#include "stream/file_data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"
#include "stream/pwd_protect.h"
#include "stream/winzip_aes.h"
#include "stream/zip_pipeline.h"

namespace {

// Base name from which makeTempName asks the file system for a fresh temporary name.
const char kTempBaseName[] = "tvZ.dat";

// WinZip AES key strength (1, 2, 3) for a key length in bits.
int wzStrength(int keyBits) {
  // Any length other than 192 or 256, including 0 for one never set, maps to strength 1.
  if (keyBits == 192) return 2;
  if (keyBits == 256) return 3;
  return 1;
}

// Deletes by UTF-8 path. Callers pass a LogNull when a failed delete is not worth reporting.
bool deletePath(const StringBuffer& path, LogBase& log) { return fsys::deleteFileUtf8(path.getString(), log); }

// Passes writes on and remembers whether any of them fell short, for the
// transfers that do not check their writes themselves. With a bound, a
// buffer that grows past it (an OutputDataBuffer whose reroute file could
// not be made goes on in memory) refuses every later write.
class WriteWatch : public Output {
 public:
  // Does not own inner, which must outlive the watch.
  explicit WriteWatch(Output* inner) : inner_(inner) {}
  // The watch neither owns nor changes the buffer; it only reads its size before each write.
  void bound(const DataBuffer* buffer, uint32_t limit) {
    bounded_ = buffer;
    limit_ = limit;
  }
  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override {
    if (overLimit(log)) return 0;
    const uint32_t n = inner_->writeBytes(data, itemSize, itemCount, log);
    // A short count marks the watch failed, after which overLimit refuses every later write.
    if (n != itemCount) failed_ = true;
    return n;
  }
  uint32_t writeBytes64(const void* data, uint64_t itemSize, uint32_t itemCount, LogBase& log) override {
    if (overLimit(log)) return 0;
    const uint32_t n = inner_->writeBytes64(data, itemSize, itemCount, log);
    if (n != itemCount) failed_ = true;
    return n;
  }
  // Everything except writing passes straight to the inner output.
  bool seekToEnd(LogBase& log) override { return inner_->seekToEnd(log); }
  bool seekAbsolute(uint64_t position, LogBase& log) override { return inner_->seekAbsolute(position, log); }
  uint64_t currentPosition() override { return inner_->currentPosition(); }
  bool resetOutput(LogBase& log) override { return inner_->resetOutput(log); }
  void describe(StringBuffer& text) override { inner_->describe(text); }
  // A failure of the inner output also counts, so callers check hasFailed once after the transfer
  // instead of checking each write count.
  bool hasFailed() override { return failed_ || inner_->hasFailed(); }

 private:
  // The size is checked before each write, so the buffer can pass the limit by at most the write
  // that crossed it. For example, with a limit of 4 MiB, a buffer holding 4 MiB plus one byte
  // blocks every further write.
  bool overLimit(LogBase& log) {
    if (failed_) return true;
    if (bounded_ == nullptr || bounded_->getSize() <= limit_) return false;
    log.addError("Decrypted data too large for memory.");
    failed_ = true;
    return true;
  }

  Output* inner_;
  bool failed_ = false;
  const DataBuffer* bounded_ = nullptr;
  uint32_t limit_ = 0;
};

// The file's size, or -1.
int64_t sizeOfFile(const StringBuffer& path) {
  XString p;
  p.setFromUtf8(path.getString());
  LogNull quiet;
  bool ok = false;
  // A failed lookup gives -1, which callers treat as an unknown size. The LogNull keeps that
  // failure out of the caller's log.
  const int64_t size = fsys::fileSizeByPath(p, quiet, ok);
  return ok ? size : -1;
}

}  // namespace

// ---- Source bookkeeping -----------------------------------------------------------------

bool ZipPipeline::makeTempName(StringBuffer& path, LogBase& log) {
  // Takes the name from tempDir_ when one is set, else from the system's temporary directory, and
  // returns it as UTF-8.
  XString name;
  bool ok;
  if (tempDir_.getSize() != 0) {
    XString dir;
    dir.setFromUtf8(tempDir_.getString());
    ok = fsys::makeTempName(kTempBaseName, dir, name, log);
  } else {
    ok = fsys::makeTempNameInTemp(kTempBaseName, name, log);
  }
  // path is cleared on every outcome, so a failure never leaves a stale name behind. An empty
  // converted name also counts as failure.
  path.clear();
  if (!ok) return false;
  path.setString(name.getUtf8());
  return path.getSize() != 0;
}

// Picks a fresh name and creates the file at it. After a failed create, path still holds the
// chosen name, which is logged under the caller's pathKey.
bool ZipPipeline::createTempFile(OutputFile& file, StringBuffer& path, const TempFileErrors& errors,
                                 LogBase& log) {
  if (!makeTempName(path, log)) {
    log.addError(errors.noName);
    return false;
  }
  XString p;
  p.setFromUtf8(path.getString());
  if (!file.createFile(p, log)) {
    log.addError(errors.notCreated);
    log.addData(errors.pathKey, path.getString());
    return false;
  }
  return true;
}

// The caller's message tells the log which step could not open the source.
bool ZipPipeline::openSourceFile(TavlinHandle& handle, const char* failure, LogBase& log) {
  XString path;
  path.setFromUtf8(srcPath_.getString());
  int errorClass = 0;
  if (handle.openForRead(path, errorClass, log)) return true;
  log.addError(failure);
  return false;
}

// The returned pointer is valid only while holder keeps the source. Callers reset holder once the
// source has been read, which releases the file before it may be deleted.
DataSource* ZipPipeline::openFileAsSource(std::unique_ptr<FileDataSource>& holder, const char* failure,
                                          LogBase& log) {
  holder.reset(FileDataSource::openFile(srcPath_.getString(), log));
  if (!holder) log.addError(failure);
  return holder.get();
}

// The flag is cleared before deleting, so this object never tries the same file twice, e.g. run
// after a step has already replaced the source.
bool ZipPipeline::deleteOwnedTempFile(LogBase& log) {
  if (!ownsTempFile_) return true;
  ownsTempFile_ = false;
  return deletePath(srcPath_, log);
}

// Makes the file at path the only source: memory bytes and both data sources are dropped, so
// dataSource() returns null. Callers delete any owned temporary file first, because ownsTempFile_
// and srcPath_ are overwritten here.
void ZipPipeline::useFileSource(const StringBuffer& path, bool owned) {
  srcPath_.setString(path.getString());
  srcIsFile_ = true;
  ownsTempFile_ = owned;
  srcFileIsEmpty_ = false;
  const int64_t size = sizeOfFile(srcPath_);
  // A failed size lookup (-1) is stored as 0.
  srcFileSize_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  srcData_.clear();
  ownedSource_.reset();
  borrowedSource_ = nullptr;
}

// Makes the given bytes the only source and drops the file flag and both data sources.
// ownsTempFile_ and srcPath_ are not touched, so callers delete an owned temporary file before
// calling.
void ZipPipeline::useMemorySource(DataBuffer& data) {
  srcData_.takeFrom(data);
  srcDataOwned_ = true;
  // Four readable bytes behind the data, as decoders may look that far.
  const uint32_t n = srcData_.getSize();
  // The spare bytes are added only when the buffer is non-empty and can grow by four; otherwise
  // the bytes are kept without them.
  if (n != 0 && n <= 0xFFFFFFFFu - 4 && srcData_.ensureCapacity(n + 4)) {
    std::memset(srcData_.getData() + n, 0, 4);
  }
  srcIsFile_ = false;
  srcFileIsEmpty_ = false;
  srcFileSize_ = 0;
  ownedSource_.reset();
  borrowedSource_ = nullptr;
}

// Copies the current data source into a new temporary file and makes that file the owned source.
// With no data source it does nothing and succeeds.
bool ZipPipeline::spoolSourceToTemp(LogBase& log) {
  DataSource* source = dataSource();
  if (source == nullptr) return true;
  StringBuffer tempPath;
  bool ok;
  {
    OutputFile file;
    if (!createTempFile(file, tempPath,
                        {"Failed to get temp file for data source", "Failed to open temp file (3)", "tempFilename"},
                        log))
      return false;
    WriteWatch watch(&file);
    // The watch catches writes that fell short, which copyToOutput alone may not report.
    ok = source->copyToOutput(watch, progressMonitor_, log) && !watch.hasFailed();
  }
  if (!ok) {
    log.addError("Failed to copy data source to temp file");
    LogNull quiet;
    // The partial temporary file is removed quietly, and the source is left as it was.
    deletePath(tempPath, quiet);
    return false;
  }
  // A data source never is one of our files; nothing to delete before.
  useFileSource(tempPath, true);
  return true;
}

// ---- Decrypting the source --------------------------------------------------------------

bool ZipPipeline::aesStep(LogBase& log) {
  // An unencrypted source passes through untouched. Algorithm 4 is WinZip AES, 1 to 3 are cipher
  // types, and any other value fails before the source is touched.
  if (!srcAes_) return true;
  if (srcAesAlgorithm_ == 4) return decryptWzAes(log);
  if (srcAesAlgorithm_ < 1 || srcAesAlgorithm_ > 3) {
    log.addError("Unsupported source encryption algorithm");
    log.addDataInt("m_srcAesAlgorithm", srcAesAlgorithm_);
    return false;
  }
  return decryptByType(log);
}

// Decrypts a WinZip AES source with the source password and replaces the source by the plaintext.
// A data source or file is streamed through an OutputDataBuffer, which moves to a temporary file
// past decryptToMemoryUpTo_ bytes. An in-memory source is decrypted whole into memory. On success
// srcAes_ is cleared.
bool ZipPipeline::decryptWzAes(LogBase& log) {
  LogContextExit context(log, "DecryptWzAes");
  log.addInfo("Decrypting WZ AES data");
  log.addDataInt64("srcDataLen", srcData_.getSize());
  const int strength = wzStrength(srcKeyLength_);
  bool badPassword = false;
  bool badAuth = false;
  bool ok;
  DataBuffer decrypted;
  StringBuffer reroutePath;
  bool rerouted = false;

  // A file is read as a data source: neither is held in memory whole.
  std::unique_ptr<FileDataSource> fileSource;
  // A data source takes precedence. The file is opened as a FileDataSource only when no data
  // source is set.
  DataSource* source = dataSource();
  if (source == nullptr && srcIsFile_ &&
      (source = openFileAsSource(fileSource, "Failed to open file for reading (9)", log)) == nullptr)
    return false;

  if (source != nullptr) {
    // The plaintext is as large as the source claims to be; past a few
    // megabytes it goes to a temporary file instead of memory.
    if (!makeTempName(reroutePath, log)) {
      log.addError("Failed to get temp file for source AES decryption");
      return false;
    }
    XString p;
    p.setFromUtf8(reroutePath.getString());
    {
      OutputDataBuffer out(&decrypted);
      out.setReroute(decryptToMemoryUpTo_, p);
      WriteWatch watch(&out);
      // The bound matches the reroute limit. If rerouting could not happen and the buffer keeps
      // growing in memory past it, the watch stops the decryption instead.
      watch.bound(&decrypted, decryptToMemoryUpTo_);
      ok = WinZipAes::decryptSource(source, srcPassword_, strength, &watch, log, verbose_, badPassword, badAuth);
      if (watch.hasFailed()) {
        log.addError("Failed to write the decrypted data.");
        ok = false;
      }
      // Read here, while out still exists.
      rerouted = out.rerouted();
    }  // closes the rerouted file
    // A reroute that failed half-way (its file made, the bytes held so far
    // not written) leaves the file without rerouting.
    if (!ok || !rerouted) {
      LogNull quiet;
      deletePath(reroutePath, quiet);
    }
  } else {
    ok = WinZipAes::decryptMemory(srcData_.getData(), srcData_.getSize(), srcPassword_, strength, decrypted,
                                  log, verbose_, badPassword, badAuth);
  }
  // Releases the opened file before the old source may be deleted or replaced below.
  fileSource.reset();

  if (!ok) {
    if (verbose_) log.addInfo("Decrypt failed.");
    if (badPassword) log.addError("Invalid password");
    if (badAuth) log.addError("Invalid auth code");
    return false;
  }
  // The old owned file is deleted before useFileSource overwrites srcPath_; otherwise its name
  // would be lost and the file left behind.
  if (rerouted) {
    if (!deleteOwnedTempFile(log)) log.addError("Failed to delete zip temp file (C)");
    useFileSource(reroutePath, true);
    if (verbose_) log.addDataInt64("decryptedLen", static_cast<int64_t>(srcFileSize_));
  } else {
    if (verbose_) log.addDataInt64("decryptedLen", decrypted.getSize());
    if (!deleteOwnedTempFile(log)) log.addError("Failed to delete zip temp file (C)");
    useMemorySource(decrypted);
  }
  if (verbose_) log.addInfo("Decrypt successful.");
  srcAes_ = false;
  return true;
}

// Undoes encryption by cipher type in the form the header describes. A compressed entry first has
// its outer DEFLATE layer inflated. The ciphertext is then decrypted in memory or file to file,
// and the plaintext, itself raw DEFLATE, is inflated into a temporary file. Both srcIsCompressed_
// and srcAes_ are cleared at the end.
bool ZipPipeline::decryptByType(LogBase& log) {
  // Outer layer: the ciphertext compressed once more.
  if (srcIsCompressed_ && !inflateToTemp("InflateToTemp2", log)) {
    log.addError("Failed to inflate to temp for AES decryption");
    return false;
  }
  // A data source still in place here belongs to an uncompressed entry. It is spooled to a file,
  // because decryption by type works only on memory or a named file.
  if (!srcIsFile_ && dataSource() != nullptr && !spoolSourceToTemp(log)) return false;

  // Reached only with an in-memory source: nothing compressed and no data source.
  if (!srcIsFile_) {
    DataBuffer plain;
    if (!decryptBytesByType(srcAesAlgorithm_, srcKeyLength_, srcPassword_.getString(), srcData_.getData(),
                            srcData_.getSize(), plain, log)) {
      log.addError("Failed to AES decrypt data");
      return false;
    }
    useMemorySource(plain);
    // The decrypted bytes are raw DEFLATE; inflating them leaves a plain file as the source.
    if (!inflateToTemp("InflateToTemp1", log)) return false;
  } else {
    StringBuffer plainPath;
    if (!makeTempName(plainPath, log)) {
      log.addError("Failed to get temp file for source AES decryption");
      return false;
    }
    if (!decryptFileByType(srcAesAlgorithm_, srcKeyLength_, srcPassword_.getString(), srcPath_.getString(),
                           plainPath.getString(), nullptr, log)) {
      log.addError("Failed to AES decrypt file");
      log.addData("encryptedFile", srcPath_.getString());
      LogNull quiet;
      deletePath(plainPath, quiet);
      return false;
    }
    // Once the plaintext file exists, the ciphertext file is no longer needed if it was one of
    // ours.
    if (!deleteOwnedTempFile(log)) log.addError("Failed to delete zip temp file (C)");
    useFileSource(plainPath, true);
    if (!inflateToTemp("InflateToTemp3", log)) return false;
  }
  srcIsCompressed_ = false;
  srcAes_ = false;
  return true;
}

// Strips traditional encryption from the source. The 12-byte header comes from the data source or
// file, read as a stream, or from the front of srcData_. It is checked against the password with
// srcModTime_, srcCrc_ and isDataDescriptor_. The rest is decrypted into a new temporary file that
// becomes the source, and a compressed entry is then inflated as well.
bool ZipPipeline::passwordStep(LogBase& log) {
  if (!srcPwdProt_) {
    if (verbose_) log.addInfo("Not password protected.");
    return true;
  }
  LogContextExit context(log, "passwordDecode");
  if (verbose_) log.addDataInt("m_srcPwdProt", 1);

  // A file is read as a data source, so that it is never held whole.
  std::unique_ptr<FileDataSource> fileSource;
  DataSource* source = dataSource();
  if (source == nullptr && srcIsFile_ &&
      (source = openFileAsSource(fileSource, "Failed to get encryption header for pwd-protect", log)) == nullptr)
    return false;
  if (source != nullptr) {
    unsigned char header[PwdProtect::kHeaderSize];
    uint32_t got = 0;
    // getNextChunk may hand back fewer bytes than asked, so reading repeats until twelve arrive. A
    // failed or empty read ends the loop, and a short header fails just below.
    while (got < sizeof header) {
      uint32_t n = 0;
      if (!source->getNextChunk(header + got, sizeof header - got, n, log) || n == 0) break;
      got += n;
    }
    if (got < sizeof header) {
      log.addError("Failed to get encryption header for pwd-protect");
      return false;
    }
    // srcData_ is reused to hold only the header for checkHeader; the rest of the data is still
    // read from the source.
    srcData_.clear();
    srcData_.append(header, sizeof header);
  }

  // For example, an in-memory source of 11 bytes fails here, because it cannot hold even the
  // 12-byte header.
  if (srcData_.getSize() < PwdProtect::kHeaderSize) {
    if (source == nullptr && srcIsFile_) {
      log.addError("Source is password-protected, but not in memory");
    } else {
      log.addError("Source is password-protected, but less than 12 bytes");
    }
    return false;
  }
  if (srcData_.getData() == nullptr) {
    log.addError("No src data for decoding...");
    return false;
  }
  PwdProtect decryptor;
  decryptor.setPassword(srcPassword_);
  decryptor.initKeys();
  // A mismatch fails here, before any temporary file is made.
  if (!decryptor.checkHeader(srcData_.getData(), srcModTime_, srcCrc_, isDataDescriptor_, log)) {
    log.addError("Password incorrect for password-protected Zip");
    return false;
  }

  StringBuffer tempPath;
  bool ok;
  {
    OutputFile file;
    if (!createTempFile(file, tempPath,
                        {"Failed to get temp file for password decoding", "Failed to open temp file (1)", "tempFilename"},
                        log))
      return false;
    PipelineHelp helper;
    prepare(helper);
    uint64_t n = 0;
    uint32_t crc = 0;
    if (source != nullptr) {
      // The data source, or the opened file, continues just past the header it has already
      // yielded.
      ok = helper.decryptSourceToOutput(&decryptor, source, &file, n, crc, log);
    } else {
      // The in-memory ciphertext follows the 12 header bytes, so both the pointer and the length
      // skip them.
      ok = helper.decryptMemoryToOutput(&decryptor, srcData_.getData() + PwdProtect::kHeaderSize,
                                        srcData_.getSize() - PwdProtect::kHeaderSize, &file, n, crc, log);
    }
  }  // closes the file
  fileSource.reset();
  if (!ok) {
    LogNull quiet;
    if (!deletePath(tempPath, quiet)) {
      log.addError(source != nullptr ? "Failed to delete temp file for password decoding (3)"
                                     : "Failed to delete temp file for password decoding (2)");
    }
    log.addError("Failed to password-decode data");
    return false;
  }
  // The old source is deleted only after the new file is complete, so a failure above leaves it in
  // place.
  if (!deleteOwnedTempFile(log)) log.addError("Failed to delete temp file for password decoding (4)");
  srcPwdProt_ = false;
  useFileSource(tempPath, true);
  // For a compressed entry the decrypted data is still DEFLATE. Inflating it here lets the mode
  // choice in runSteps treat the source as plain.
  if (srcIsCompressed_ && !inflateToTemp("InflateToTemp4", log)) return false;
  srcIsCompressed_ = false;
  if (verbose_) log.addInfo("Password decode successful.");
  return true;
}

// ---- Encrypting the destination ---------------------------------------------------------

bool ZipPipeline::compressToDestPwd64(uint32_t& crc, LogBase& log) {
  // Compresses the source into output_ with traditional encryption, whose header needs the
  // plaintext's CRC before the first byte is written. The CRC is computed in a first pass and
  // stored in knownCrc. The source is then read a second time while compressing.
  LogContextExit context(log, "CompressToDestPwd64");
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest output for compress PWD.");
    return false;
  }
  // The CRC comes before the data, so the source is read twice. A data
  // source cannot promise that (a file source lets its handle go at the
  // end): it is read once into a temporary file.
  if (!srcIsFile_ && dataSource() != nullptr) {
    if (verbose_) log.addInfo("Need to scan from a data source...");
    if (!spoolSourceToTemp(log)) return false;
  }
  PipelineHelp helper;
  prepare(helper);
  bool ok;
  if (srcIsFile_) {
    if (verbose_) {
      log.addData("srcFilename", srcPath_.getString());
      log.addDataInt64("srcFileSize", static_cast<int64_t>(srcFileSize_));
    }
    TavlinHandle handle;
    if (!openSourceFile(handle, "Failed to open file for reading (7)", log)) return false;
    if (!helper.crcOfHandle(handle, srcCrc_, log)) {
      log.addError("Failed to compute CRC for password-protected Zip (1)");
    }
    if (verbose_) log.addDataHex("foundCrc", srcCrc_);
    if (!handle.seekAbsolute(0, log)) return false;
    // prepare is called again because the helper copied the crypt parameters before knownCrc held
    // this CRC.
    knownCrc = srcCrc_;
    prepare(helper);
    ok = helper.compressHandleToOutput(handle, output_, compressionLevel_, numBytesIn_, numBytesOut_, crc, log);
  } else {
    // kNothing gives an empty source a non-null pointer; the length stays zero.
    static const unsigned char kNothing[1] = {0};
    const unsigned char* data = srcData_.getSize() != 0 ? srcData_.getData() : kNothing;
    if (!helper.crcOfMemory(data, srcData_.getSize(), srcCrc_, log)) {
      log.addError("Failed to compute CRC for password-protected Zip (2)");
      return false;
    }
    knownCrc = srcCrc_;
    prepare(helper);
    ok = helper.compressMemoryToOutput(data, srcData_.getSize(), output_, compressionLevel_, numBytesIn_,
                                       numBytesOut_, crc, log);
  }
  if (verbose_) log.addDataInt("compressToDestPwd64_success", ok ? 1 : 0);
  return ok;
}

// Follows the same two-pass order as compressToDestPwd64, but the plaintext is copied with
// traditional encryption and no compression. Here a failed CRC pass ends the call for both file
// and memory sources.
bool ZipPipeline::copyWithPassword(uint32_t& crc, LogBase& log) {
  crc = 0;
  if (output_ == nullptr) {
    log.addError("No dest output for copy PWD");
    return false;
  }
  // The CRC comes before the data: a data source is read twice, from a
  // file.
  if (!srcIsFile_ && dataSource() != nullptr && !spoolSourceToTemp(log)) return false;
  PipelineHelp helper;
  prepare(helper);
  if (srcIsFile_) {
    TavlinHandle handle;
    if (!openSourceFile(handle, "Failed to open file for reading (7)", log)) return false;
    if (!helper.crcOfHandle(handle, srcCrc_, log)) {
      log.addError("Failed to compute CRC for password-protected Zip (3)");
      return false;
    }
    if (!handle.seekAbsolute(0, log)) return false;
    // Set before the second prepare, so the helper's encryption header carries the CRC just
    // computed.
    knownCrc = srcCrc_;
    prepare(helper);
    return helper.copyHandleEncrypting(handle, output_, numBytesIn_, numBytesOut_, crc, log);
  }
  static const unsigned char kNothing[1] = {0};
  const unsigned char* data = srcData_.getSize() != 0 ? srcData_.getData() : kNothing;
  if (!helper.crcOfMemory(data, srcData_.getSize(), srcCrc_, log)) {
    log.addError("Failed to compute CRC for password-protected Zip (4)");
    return false;
  }
  knownCrc = srcCrc_;
  prepare(helper);
  return helper.copyMemoryEncrypting(data, srcData_.getSize(), output_, numBytesIn_, numBytesOut_, crc, log);
}

// Writes the current source as WinZip AES data to output_, using the destination's password and
// keyLength. Source precedence is file, then data source, then memory. Writes are watched because
// the encrypt calls may not report a short write.
bool ZipPipeline::wzAesEncryptSource(LogBase& log) {
  const int strength = wzStrength(keyLength);
  if (output_ == nullptr) {
    log.addError("Internal error: missing output object!");
    return false;
  }
  WriteWatch watch(output_);
  bool ok;
  uint64_t bytesIn = 0;
  if (srcIsFile_) {
    ok = WinZipAes::encryptFile(srcPath_.getString(), password, strength, &watch, progressMonitor_, log, verbose_,
                                bytesIn);
  } else if (DataSource* source = dataSource()) {
    ok = WinZipAes::encryptSource(source, password, strength, &watch, log, verbose_, bytesIn);
  } else {
    static const unsigned char kNothing[1] = {0};
    const unsigned char* data = srcData_.getSize() != 0 ? srcData_.getData() : kNothing;
    ok = WinZipAes::encryptMemory(data, srcData_.getSize(), password, strength, &watch, progressMonitor_, log,
                                  verbose_);
    bytesIn = srcData_.getSize();
  }
  if (watch.hasFailed()) {
    log.addError("Failed to write the encrypted data.");
    ok = false;
  }
  numBytesIn_ = bytesIn;
  // Derived rather than counted: the input size plus wzOverhead for the strength, the bytes around
  // the ciphertext. It is set even when encryption failed.
  numBytesOut_ = bytesIn + static_cast<uint64_t>(WinZipAes::wzOverhead(strength));
  return ok;
}

// Replaces the current source with its ciphertext under cipher type encryption and the destination
// password. A file is encrypted into a new owned temporary file, and memory into a new buffer; a
// data source is first spooled to a file. The caller then writes that ciphertext out stored or
// compressed.
bool ZipPipeline::encryptSourceByType(LogBase& log) {
  if (!srcIsFile_ && dataSource() != nullptr && !spoolSourceToTemp(log)) return false;
  if (srcIsFile_) {
    StringBuffer cipherPath;
    if (!makeTempName(cipherPath, log)) {
      log.addError("Failed to get temp file for AES encryption");
      return false;
    }
    if (!encryptFileByType(encryption, keyLength, password.getString(), srcPath_.getString(),
                           cipherPath.getString(), nullptr, log)) {
      LogNull quiet;
      deletePath(cipherPath, quiet);
      log.addError("Failed to AES encrypt source file data");
      return false;
    }
    LogNull quiet;
    // The old source file is dropped only after the ciphertext file exists, and a failed delete
    // here is not reported.
    deleteOwnedTempFile(quiet);
    useFileSource(cipherPath, true);
    return true;
  }
  DataBuffer cipher;
  if (!encryptBytesByType(encryption, keyLength, password.getString(), srcData_.getData(), srcData_.getSize(),
                          cipher, log)) {
    log.addError("Failed to AES encrypt source data");
    return false;
  }
  useMemorySource(cipher);
  return true;
}

// ---- Temporary files --------------------------------------------------------------------

bool ZipPipeline::inflateToTemp(const char* contextName, LogBase& log) {
  // Inflates the current source (file, data source or memory, in that order) into a new temporary
  // file and makes that file the owned source, dropping the old owned file. The context name tells
  // the log which caller asked.
  LogContextExit context(log, contextName);
  StringBuffer tempPath;
  bool ok;
  {
    OutputFile file;
    if (!createTempFile(file, tempPath,
                        {"Failed to get temp file for inflating", "Failed to create temporary output file", "filename"},
                        log))
      return false;
    if (verbose_) {
      log.addData("inflateToTempFilename", tempPath.getString());
      log.addDataInt64("expectedTempSize", static_cast<int64_t>(expectedTempSize_));
    }
    PipelineHelp helper;
    prepare(helper);
    uint32_t crc = 0;
    if (srcIsFile_) {
      if (verbose_) log.addInfo("Inflating from source file.");
      ok = helper.inflateFileToOutput(srcPath_.getString(), &file, crc, log, verbose_);
      if (!ok) {
        log.addError("Failed to inflate from file to temp file");
        log.addData("srcFilename", srcPath_.getString());
      }
    } else if (DataSource* source = dataSource()) {
      if (verbose_) log.addInfo("Inflating from data source.");
      uint32_t overrun = 0;
      ok = helper.inflateSourceToOutput(source, &file, log, overrun, crc, verbose_);
      // Kept so sourceOverrun() can report it after the run.
      sourceOverrun_ = overrun;
      if (!ok) log.addError("Failed to inflate from data source to temp file");
    } else {
      if (verbose_) {
        log.addInfo("Inflating from memory.");
        log.addDataInt64("srcDataSize", srcData_.getSize());
      }
      // Nothing compressed decodes to nothing.
      ok = srcData_.getSize() == 0 ||
           (ownSourceData() &&
            helper.inflateMemoryToOutput(srcData_.getData(), srcData_.getSize(), &file, crc, log, verbose_));
      if (!ok) log.addError("Failed to inflate from data buffer to temp file");
    }
  }  // closes the file
  // The old source is deleted only after the new file is written and closed, and before
  // useFileSource overwrites srcPath_.
  if (ownsTempFile_) {
    if (verbose_) log.addData("deletingFile", srcPath_.getString());
    LogNull quiet;
    deleteOwnedTempFile(quiet);
  }
  // Even after a failure the new file is the source: it is ours to delete.
  useFileSource(tempPath, true);
  if (verbose_) {
    log.addData("newSrcFilename", srcPath_.getString());
    log.addDataInt64("newSrcFileSize", static_cast<int64_t>(srcFileSize_));
  }
  return ok;
}

// Deflates the current source ahead of an encryption step and makes the result the new source. The
// result stays in memory for an empty source, a file under kCompressFileToMemoryBelow bytes, or a
// buffer under compressToMemoryBelow_ bytes. Anything else, including any data source, goes to an
// owned temporary file. numBytesIn_ and numBytesOut_ are reset first and then report this
// compression.
bool ZipPipeline::compressToTemp(LogBase& log) {
  numBytesIn_ = numBytesOut_ = 0;
  PipelineHelp helper;
  prepare(helper);
  // This only compresses; encryption comes after it.
  helper.pwdProtect = false;
  helper.encryption = 0;
  uint32_t crc = 0;
  int64_t fileSize = -1;
  // A file known to be empty skips the size lookup. A failed lookup leaves -1, which sends the
  // file down the temporary-file road.
  if (srcIsFile_) fileSize = srcFileIsEmpty_ ? 0 : sizeOfFile(srcPath_);

  // An empty source still becomes a valid (two-byte) DEFLATE stream: a
  // compressed entry with no bytes at all is refused by other tools.
  static const unsigned char kNothing[1] = {0};
  if (srcIsFile_ && fileSize == 0) {
    if (verbose_) log.addInfo("Source is an empty file.");
    DataBuffer compressed;
    if (!helper.compressMemoryToBuffer(kNothing, 0, compressed, compressionLevel_, numBytesIn_, numBytesOut_, crc,
                                       log)) {
      return false;
    }
    LogNull quiet;
    deleteOwnedTempFile(quiet);
    useMemorySource(compressed);
    return true;
  }
  // For example, a 5,000,000-byte file is compressed into memory and a 6,000,000-byte one into a
  // temporary file. This limit is the fixed constant, which setMemoryLimitsForTest does not
  // change.
  if (srcIsFile_ && fileSize > 0 && static_cast<uint64_t>(fileSize) < kCompressFileToMemoryBelow) {
    if (verbose_) {
      log.addInfo("Source file is small enough to compress to memory.");
      log.addDataInt64("sourceFileSize", fileSize);
    }
    TavlinHandle handle;
    if (!openSourceFile(handle, "Failed to open file for reading (6a)", log)) return false;
    DataBuffer compressed;
    if (!helper.compressHandleToBuffer(handle, compressed, compressionLevel_, numBytesIn_, numBytesOut_, crc,
                                       log)) {
      return false;
    }
    // Closes the handle before the file it reads may be deleted.
    handle.close();
    LogNull quiet;
    deleteOwnedTempFile(quiet);
    useMemorySource(compressed);
    return true;
  }
  const bool inMemory = !srcIsFile_ && dataSource() == nullptr;
  // A non-empty buffer under the limit stays in memory; one at or above it falls through to the
  // temporary file below.
  if (inMemory && srcData_.getSize() != 0 && srcData_.getSize() < compressToMemoryBelow_) {
    DataBuffer compressed;
    if (!helper.compressMemoryToBuffer(srcData_.getData(), srcData_.getSize(), compressed, compressionLevel_,
                                       numBytesIn_, numBytesOut_, crc, log)) {
      return false;
    }
    useMemorySource(compressed);
    return true;
  }
  if (inMemory && srcData_.getSize() == 0) {
    if (verbose_) log.addInfo("Source is in-memory and zero-length.");
    DataBuffer compressed;
    if (!helper.compressMemoryToBuffer(kNothing, 0, compressed, compressionLevel_, numBytesIn_, numBytesOut_, crc,
                                       log)) {
      return false;
    }
    useMemorySource(compressed);
    return true;
  }

  // A large file or buffer, or a data source of unknown size.
  StringBuffer tempPath;
  bool ok;
  {
    OutputFile file;
    if (!createTempFile(file, tempPath,
                        {"Failed to get temp file for compression", "Failed to open temp file (2)", "tempFilename"},
                        log))
      return false;
    if (verbose_) {
      if (srcIsFile_) log.addInfo("Source file too large to compress to memory.");
      log.addData("tempFile", tempPath.getString());
    }
    if (srcIsFile_) {
      TavlinHandle handle;
      // A failure to open counts like a failed compression, and the new file is removed below.
      ok = openSourceFile(handle, "Failed to open file for reading (6)", log) &&
           helper.compressHandleToOutput(handle, &file, compressionLevel_, numBytesIn_, numBytesOut_, crc, log);
    } else if (DataSource* source = dataSource()) {
      uint32_t adler32 = 0;
      ok = helper.compressSourceToOutput(source, &file, compressionLevel_, false, numBytesIn_, numBytesOut_, crc,
                                         adler32, log);
    } else {
      ok = helper.compressMemoryToOutput(srcData_.getData(), srcData_.getSize(), &file, compressionLevel_,
                                         numBytesIn_, numBytesOut_, crc, log);
    }
  }  // closes the file
  // On failure the new file is deleted and the old source is left as it was.
  if (!ok) {
    if (!deletePath(tempPath, log)) log.addError("Failed to delete zip temp file (B)");
    return false;
  }
  // The old owned file is dropped only after the new one is complete.
  if (ownsTempFile_) {
    if (verbose_) log.addData("deletingTempFile", srcPath_.getString());
    if (!deleteOwnedTempFile(log)) log.addError("Failed to delete zip temp file (A)");
  }
  useFileSource(tempPath, true);
  return true;
}
