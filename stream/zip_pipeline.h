// ZipPipeline: turns one ZIP entry's data from the form it has into the
// form the caller wants: compressed (raw DEFLATE) or not on each side, with
// the source optionally decrypted and the destination optionally
// encrypted. run picks the mode from the two flags:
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
// Before the mode runs, an encrypted source is decrypted: WinZip AES
// (srcAesAlgorithm 4), encryption by cipher type (1 AES, 2 Twofish, 3
// Blowfish) or the traditional PKWARE encryption (srcPwdProt). The
// destination's encryption comes from the ZipCryptParams fields:
// encryption 4 (WinZip AES: salt, verifier, ciphertext, code), 1-3 (by
// cipher type) or pwdProtect (traditional: 12-byte header, then the data).
//
// Entries encrypted by cipher type always encrypt raw DEFLATE data: the
// ciphertext of deflate(plain), held stored or compressed once more. The
// writer makes that form from every mode and the reader undoes it.
//
// Sources too large or awkward for memory move into temporary files named
// from "tvZ.dat" in tempDir (the system's temporary directory when empty).
// Each such file is owned: a later step that replaces it deletes it, and
// run deletes the last one before it returns, whatever the result.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "log/log_base.h"
#include "stream/data_processor.h"

class DataSource;
class FileDataSource;
class Output;
class OutputFile;
class PipelineHelp;
class ProgressMonitor;
class TavlinHandle;

class ZipPipeline : public ZipCryptParams {
 public:
  // In-memory sources of at least this many bytes are compressed into a
  // temporary file, smaller ones into memory.
  static constexpr uint32_t kCompressToMemoryBelow = 0x8000000;
  // File sources smaller than this are compressed into memory.
  static constexpr uint64_t kCompressFileToMemoryBelow = 6000000;
  // A WinZip AES data source decrypts into memory up to this many bytes,
  // beyond into a temporary file.
  static constexpr uint32_t kDecryptToMemoryUpTo = 4u << 20;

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

  // ---- The source's encryption ----
  // 4 WinZip AES; 1, 2, 3 encryption by cipher type (with setSrcAes).
  void setSrcAesAlgorithm(int algorithm) { srcAesAlgorithm_ = algorithm; }
  // WinZip AES: 128, 192 or 256 (anything else counts as 128).
  void setSrcKeyLength(int bits) { srcKeyLength_ = bits; }
  void setSrcPassword(const char* password) { srcPassword_.setString(password); }
  // Traditional encryption; the header's check byte is compared with the
  // top byte of srcCrc, or with isDataDescriptor the second byte of
  // srcModTime (the entry's DOS time).
  void setSrcPwdProt(bool on) { srcPwdProt_ = on; }
  void setSrcCrc(uint32_t crc) { srcCrc_ = crc; }
  void setSrcModTime(uint32_t dosTime) { srcModTime_ = dosTime; }
  void setIsDataDescriptor(bool on) { isDataDescriptor_ = on; }

  // ---- Temporary files ----
  // UTF-8; empty: the system's temporary directory.
  void setTempDir(const char* dir) { tempDir_.setString(dir); }
  // Only logged when a temporary file is made.
  void setExpectedTempSize(uint64_t size) { expectedTempSize_ = size; }
  // Lowers the memory limits above, so that tests reach the temporary-file
  // roads without hundreds of megabytes.
  void setMemoryLimitsForTest(uint32_t compressToMemoryBelow, uint32_t decryptToMemoryUpTo) {
    compressToMemoryBelow_ = compressToMemoryBelow;
    decryptToMemoryUpTo_ = decryptToMemoryUpTo;
  }

  // The source: bytes copied in (with 4 spare bytes behind them), bytes
  // borrowed (the caller keeps them alive and unchanged until the pipeline
  // is destroyed), a file, or a data source (owned: destroyed with the
  // pipeline).
  bool setSourceData(const void* data, uint32_t length, int tag);
  void borrowSourceData(const void* data, uint32_t length);
  void setSourceFile(const char* utf8Path);
  // The source file is known to be empty / has this size (informative).
  void setSrcFileIsEmpty(bool on) { srcFileIsEmpty_ = on; }
  void setSrcFileSize(uint64_t size) { srcFileSize_ = size; }
  void setBorrowedSource(DataSource* source) { borrowedSource_ = source; }
  void setOwnedSource(DataSource* source);

  // crc: the CRC-32 the mode reports (c_to_u: of the decoded bytes).
  bool run(uint32_t& crc, LogBase& log, int calledFrom, bool verbose);

  uint64_t numBytesIn() const { return numBytesIn_; }
  uint64_t numBytesOut() const { return numBytesOut_; }
  uint64_t sourceOverrun() const { return sourceOverrun_; }
  // Where the source stands (for tests): a file and whether it is one of
  // the pipeline's temporary files.
  bool srcIsFile() const { return srcIsFile_; }
  bool ownsTempFile() const { return ownsTempFile_; }
  const StringBuffer& srcPath() const { return srcPath_; }

 private:
  DataSource* dataSource() const;
  void prepare(PipelineHelp& helper) const;
  bool runSteps(uint32_t& crc, LogBase& log, bool originallyWinZipAes);
  bool c_to_u(uint32_t& crc, LogBase& log);
  bool u_to_u(uint32_t& crc, LogBase& log);
  bool c_to_c(uint32_t& crc, LogBase& log);
  bool u_to_c(uint32_t& crc, LogBase& log);
  bool streamToDest(uint32_t& crc, LogBase& log);
  bool compress64(uint32_t& crc, LogBase& log);

  // ---- Encryption and temporary files (zip_pipeline_crypt.cpp) ----
  bool aesStep(LogBase& log);
  bool decryptWzAes(LogBase& log);
  bool decryptByType(LogBase& log);
  bool passwordStep(LogBase& log);
  bool compressToDestPwd64(uint32_t& crc, LogBase& log);
  bool copyWithPassword(uint32_t& crc, LogBase& log);
  bool wzAesEncryptSource(LogBase& log);
  bool encryptSourceByType(LogBase& log);
  bool inflateToTemp(const char* context, LogBase& log);
  bool compressToTemp(LogBase& log);
  // A data source copied into a temporary file that becomes the source,
  // for the steps that need a file.
  bool spoolSourceToTemp(LogBase& log);

  // Borrowed source bytes copied into srcData's own memory, with the four
  // spare bytes the decoder may read; false when memory runs out.
  bool ownSourceData();
  // A fresh temporary name (UTF-8) from "tvZ.dat".
  bool makeTempName(StringBuffer& path, LogBase& log);
  // srcPath opened for reading; failure is logged when it cannot be.
  bool openSourceFile(TavlinHandle& handle, const char* failure, LogBase& log);
  // srcPath as a data source held by holder; null (failure logged) when it
  // cannot be opened.
  DataSource* openFileAsSource(std::unique_ptr<FileDataSource>& holder, const char* failure, LogBase& log);
  // A new temporary file, created empty at a fresh name (path). The
  // messages of each caller: no name to be had, the file not created (with
  // the path under pathKey).
  struct TempFileErrors {
    const char* noName;
    const char* notCreated;
    const char* pathKey;
  };
  bool createTempFile(OutputFile& file, StringBuffer& path, const TempFileErrors& errors, LogBase& log);
  // The source becomes the file at path (owned: one of ours) or memory;
  // data sources are dropped either way.
  void useFileSource(const StringBuffer& path, bool owned);
  void useMemorySource(DataBuffer& data);
  // Deletes the source file if it is one of ours; false when that failed.
  bool deleteOwnedTempFile(LogBase& log);

  bool verbose_ = false;
  bool srcIsFile_ = false;
  bool srcFileIsEmpty_ = false;
  bool srcPwdProt_ = false;
  int srcAesAlgorithm_ = 0;
  int srcKeyLength_ = 0;
  StringBuffer srcPassword_;
  bool srcIsCompressed_ = false;
  bool destIsCompressed_ = false;
  bool srcAes_ = false;
  bool ownsTempFile_ = false;
  StringBuffer srcPath_;
  uint64_t srcFileSize_ = 0;
  int actualCompressionMethod_ = -1;
  Output* output_ = nullptr;
  DataSource* borrowedSource_ = nullptr;
  std::unique_ptr<DataSource> ownedSource_;
  DataBuffer srcData_;
  bool srcDataOwned_ = true;
  uint32_t srcCrc_ = 0;
  uint32_t srcModTime_ = 0;
  bool isDataDescriptor_ = false;
  int compressionLevel_ = 6;
  uint64_t numBytesIn_ = 0;
  uint64_t numBytesOut_ = 0;
  uint64_t sourceOverrun_ = 0;
  ProgressMonitor* progressMonitor_ = nullptr;
  StringBuffer tempDir_;
  uint64_t expectedTempSize_ = ~static_cast<uint64_t>(0);
  uint32_t compressToMemoryBelow_ = kCompressToMemoryBelow;
  uint32_t decryptToMemoryUpTo_ = kDecryptToMemoryUpTo;
};
