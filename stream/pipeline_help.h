// PipelineHelp: one transfer between a source and a sink: a DEFLATE
// decoder writing into a FileDataSink, or a one-processor DataPipeline.
// ZipPipeline makes one per transfer and copies its encryption settings
// and progress monitor into it.
#pragma once

#include <cstdint>

#include "log/log_base.h"
#include "stream/data_processor.h"

class DataSource;
class InflateState2;
class Output;
class ProgressMonitor;
class PwdProtect;
class TavlinHandle;

class PipelineHelp : public ZipCryptParams {
 public:
  // Every pipeline's work buffer.
  static constexpr uint32_t kWorkBufferSize = 60000;
  // Files larger than this are decoded streaming, smaller ones from memory.
  static constexpr int64_t kStreamFileAbove = 4000000;

  PipelineHelp();
  ~PipelineHelp() override;

  ProgressMonitor* progressMonitor = nullptr;  // not owned

  // ---- Decoding raw DEFLATE into output; crc is that of the decoded
  // bytes, 0 on failure ----
  bool inflateMemoryToOutput(const unsigned char* data, uint32_t length, Output* output,
                             uint32_t& crc, LogBase& log, bool verbose);
  // path is UTF-8.
  bool inflateFileToOutput(const char* path, Output* output, uint32_t& crc, LogBase& log,
                           bool verbose);
  // overrun: bytes read from source beyond the compressed data.
  bool inflateSourceToOutput(DataSource* source, Output* output, LogBase& log, uint32_t& overrun,
                             uint32_t& crc, bool verbose);
  // Runs a prepared decoder over source through the streaming buffers.
  bool inflateSource(InflateState2& inflater, DataSource* source, uint32_t& overrun, LogBase& log,
                     bool verbose);

  // ---- Copying with a CRC (CrcProcessor into a FileDataSink) ----
  bool copyHandleToOutput(TavlinHandle& handle, Output* output, uint64_t& numBytes, uint32_t& crc,
                          LogBase& log);
  bool copyMemoryToOutput(const unsigned char* data, uint32_t length, Output* output, uint32_t& crc,
                          LogBase& log);

  // ---- Traditional ZIP encryption ----
  // Decrypting (ZipDecodeProcessor into a FileDataSink): the encrypted
  // entry data after its 12-byte header, from the source's current
  // position or from memory. decryptor: password set, keys initialised and
  // advanced over the header by checkHeader; it advances over the data.
  // numBytes and crc: the decrypted bytes written and their CRC-32 (which a
  // caller compares with the entry's: one wrong password in 256 passes the
  // header check). Success only if every byte reached the output.
  bool decryptSourceToOutput(PwdProtect* decryptor, DataSource* source, Output* output,
                             uint64_t& numBytes, uint32_t& crc, LogBase& log);
  bool decryptMemoryToOutput(PwdProtect* decryptor, const unsigned char* data, uint32_t length,
                             Output* output, uint64_t& numBytes, uint32_t& crc, LogBase& log);
  // Encrypting a copy (ZipCrcProcessor with pwdProtect into a FileDataSink):
  // the 12-byte header made from knownCrc, then the bytes from the handle's
  // current position (or memory) encrypted. password, pwdProtect and
  // knownCrc are this helper's. numBytesIn / numBytesOut: the bytes read and
  // written (12 more); crc: knownCrc. All 0 on failure.
  bool copyHandleEncrypting(TavlinHandle& handle, Output* output, uint64_t& numBytesIn,
                            uint64_t& numBytesOut, uint32_t& crc, LogBase& log);
  bool copyMemoryEncrypting(const unsigned char* data, uint32_t length, Output* output,
                            uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc, LogBase& log);

  // ---- CRC scans (CrcProcessor into a NullDataSink) ----
  bool crcOfMemory(const unsigned char* data, uint32_t length, uint32_t& crc, LogBase& log);
  bool crcOfSource(DataSource* source, uint32_t& crc, LogBase& log);
  bool crcOfHandle(TavlinHandle& handle, uint32_t& crc, LogBase& log);

 private:
  // Runs a CrcProcessor from source into sink; numBytes and crc from it.
  bool runCrcPipeline(DataSource& source, DataSink& sink, uint64_t& numBytes, uint32_t& crc,
                      LogBase& log);
  bool runDecryptPipeline(PwdProtect* decryptor, DataSource& source, Output* output, uint64_t& numBytes,
                          uint32_t& crc, LogBase& log);
  bool runEncryptingCopy(DataSource& source, Output* output, uint64_t& numBytesIn, uint64_t& numBytesOut,
                         uint32_t& crc, LogBase& log);

 public:
  // ---- Compressing into raw DEFLATE (a DeflateProcessor; level 0-9,
  // others count as 6). numBytesIn / numBytesOut: the uncompressed bytes
  // read and the compressed bytes written; crc: the CRC-32 of the
  // uncompressed bytes. All three are 0 on failure. With pwdProtect (and
  // encryption 0) the compressed bytes are written with the traditional ZIP
  // encryption: the header made from knownCrc, 12 bytes counted in
  // numBytesOut, then the data; crc is then knownCrc, which the caller must
  // have computed beforehand. ----
  bool compressMemoryToOutput(const unsigned char* data, uint32_t length, Output* output, int level,
                              uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc, LogBase& log);
  // From the source's current position to its end. zlibMode: adler32 gets
  // the Adler-32 of the uncompressed bytes (1 otherwise).
  bool compressSourceToOutput(DataSource* source, Output* output, int level, bool zlibMode,
                              uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc,
                              uint32_t& adler32, LogBase& log);
  // From the handle's current position to the end of the file.
  bool compressHandleToOutput(TavlinHandle& handle, Output* output, int level, uint64_t& numBytesIn,
                              uint64_t& numBytesOut, uint32_t& crc, LogBase& log);
  // The compressed bytes are appended to compressed.
  bool compressMemoryToBuffer(const unsigned char* data, uint32_t length, DataBuffer& compressed,
                              int level, uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc,
                              LogBase& log);
  bool compressHandleToBuffer(TavlinHandle& handle, DataBuffer& compressed, int level,
                              uint64_t& numBytesIn, uint64_t& numBytesOut, uint32_t& crc, LogBase& log);
};
