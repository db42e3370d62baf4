// TavlinHandle: the owner of one open system file handle.
//
// A handle is created closed, is opened by one of the named open modes
// below (which share one general opener and the path policy of
// fs/path_policy.h), and is closed by close() or its destructor. It is never
// shared: moving it, or takeFrom, leaves the source closed.
//
// Positions and sizes are 64-bit; -1 means failure. Every failure is
// explained in the log the operation is handed.
#pragma once

#include <cstdint>

#include "encoding/x_string.h"
#include "log/log_base.h"
#include "platform/platform_fs.h"

class TavlinHandle {
 public:
  // Error classes the openers report: what a caller may tell a user.
  enum ErrorClass {
    kOpened = 0,
    kAccessDenied = 1,
    kPathNotFound = 2,
    kOtherError = 3,
  };

  // Writes are split into system writes of at most this many bytes.
  static constexpr uint32_t kMaxWritePiece = 10000000;

  TavlinHandle() = default;
  virtual ~TavlinHandle();
  TavlinHandle(const TavlinHandle&) = delete;
  TavlinHandle& operator=(const TavlinHandle&) = delete;
  TavlinHandle(TavlinHandle&& other) noexcept;
  TavlinHandle& operator=(TavlinHandle&& other) noexcept;

  bool isOpen() const { return handle_ != platform::kInvalidFileHandle; }
  platform::FileHandle handle() const { return handle_; }
  void close();
  // Closes this handle and takes over other's; other is left closed.
  void takeFrom(TavlinHandle& other);

  // ---- Open modes: each closes this handle first; true when open ----
  // errorClass is set to one of ErrorClass.

  // Creates or truncates, no sharing.
  bool openForWrite(const XString& path, int& errorClass, LogBase& log);
  // The same, creating a hidden file.
  bool openForWriteHidden(const XString& path, int& errorClass, LogBase& log);
  // An existing file, shared for reading and writing.
  bool openForRead(const XString& path, int& errorClass, LogBase& log);
  // Reading and writing, created when missing; shared for both unless
  // exclusive.
  bool openForReadWrite(const XString& path, bool exclusive, int& errorClass, LogBase& log);
  // Files and directories, for reading (a directory's times).
  bool openDirectoryForRead(const XString& path, int& errorClass, LogBase& log);
  // Files and directories, for reading and writing (setting a directory's
  // times).
  bool openForReadWriteBackup(const XString& path, int& errorClass, LogBase& log);

  // ---- Positions and sizes ----
  bool seekToEnd(LogBase& log);
  int64_t tell(LogBase& log);
  bool seekAbsolute(int64_t position, LogBase& log);
  bool seekRelative(int64_t delta, LogBase& log);
  // The size's low 32 bits; 0xFFFFFFFF on failure.
  uint32_t size32(LogBase& log);
  int64_t size64(LogBase& log);

  // ---- Data ----
  // Up to n bytes. At the end of the file: true, eof set, got 0. Fewer
  // bytes than asked (but some) is a plain success.
  bool read(void* buffer, uint32_t n, uint32_t& got, bool& eof, LogBase& log);
  // All n bytes, in system writes of at most kMaxWritePiece bytes. written
  // counts the pieces that were written whole.
  bool write(const void* data, uint32_t n, uint32_t& written, LogBase& log);

  // ---- Times (FILETIME: 100-ns units since 1601) ----
  bool getTimes(uint64_t& created, uint64_t& accessed, uint64_t& written) const;
  // A null time is left unchanged.
  bool setTimes(const uint64_t* created, const uint64_t* accessed, const uint64_t* written);

 private:
  struct OpenMode;
  bool open(const XString& path, const OpenMode& mode, int& errorClass, LogBase& log);
  // origin: a platform::SeekOrigin. On failure logs failure, the system's
  // error and, with logPosition, distance as "position".
  bool seek(int64_t distance, int origin, const char* failure, bool logPosition, LogBase& log);

  platform::FileHandle handle_ = platform::kInvalidFileHandle;
};
