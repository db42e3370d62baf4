// zip-pipeline: one ZipPipeline transfer from a file to a file, so that
// every road of the ZIP entry pipeline can be reached from a shell: the
// source given in memory, as a file or as a data source; compressed or not
// on each side; decrypted (WinZip AES, cipher type, traditional) and
// encrypted (the same three). Prints the reported CRC-32 and byte counts.
//
// The output file is deleted when the transfer fails, so that no half-made
// file is left looking like a result.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/data_buffer.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "fs/whole_file.h"
#include "log/logger.h"
#include "stream/file_data_source.h"
#include "stream/output.h"
#include "stream/zip_pipeline.h"

namespace cli {

namespace {

// Command name used in every message of this file.
const char kCommand[] = "zip-pipeline";
// A source given in memory is read whole; beyond this it must be a file or
// a data source.
const int64_t kMaxMemorySource = 256 << 20;

// Every setting of one run, with the values used when an option is absent: a file source, no
// compression on either side, no decryption or encryption (srcAes and encrypt 0), and level 6. A
// method of -1 is passed to setActualCompressionMethod unchanged when --method is not given.
struct Options {
  std::string sourceKind = "file";
  bool srcCompressed = false, destCompressed = false;
  int method = -1;
  int srcAes = 0, srcKeyBits = 128;
  bool srcPwdProt = false, dataDescriptor = false;
  uint32_t srcCrc = 0, srcModTime = 0;
  std::string srcPassword, password;
  bool haveSrcPassword = false, havePassword = false;
  int encrypt = 0, keyBits = 128;
  bool pwdProt = false;
  uint32_t crc = 0;
  int level = 6;
  std::string tempDir;
  bool verbose = false;
};

// parseUint32 with an upper bound: --level 10 fails against a max of 9. Because every max used
// here is at most 0xFFFF, the cast to int cannot overflow.
bool parseInt(const char* text, uint32_t max, int& out) {
  uint32_t v = 0;
  if (!parseUint32(text, v) || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

// Both key-length options accept only these three AES sizes; parseInt's bound of 256 rules out
// larger numbers first.
bool keyBitsValid(int bits) { return bits == 128 || bits == 192 || bits == 256; }

// kExitOk with the options and i at the first operand, or the exit code.
int parseOptions(int argc, char** argv, Options& o, int& i) {
  i = 0;
  // Options end at the first argument that does not start with "--"; everything from there on is
  // an operand.
  while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
    const std::string opt = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // need prints the usage message itself when the value is missing, and the callers then return
    // kExitUsage.
    auto need = [&](const char* problem) { return value != nullptr ? kExitOk : usageError(kCommand, problem); };
    if (opt == "--src-compressed") {
      o.srcCompressed = true;
    } else if (opt == "--dest-compressed") {
      o.destCompressed = true;
    } else if (opt == "--src-pwdprot") {
      o.srcPwdProt = true;
    } else if (opt == "--data-descriptor") {
      o.dataDescriptor = true;
    } else if (opt == "--pwdprot") {
      o.pwdProt = true;
    } else if (opt == "--verbose") {
      o.verbose = true;
    } else if (opt == "--src-password-env" || opt == "--src-password-file") {
      if (need("--src-password-env and --src-password-file take a VAR or FILE") != kExitOk) return kExitUsage;
      if (o.haveSrcPassword) return usageError(kCommand, "give the source password once");
      o.haveSrcPassword = true;
      // The source password goes through readPassword directly, not through takePassword, so it
      // has its own once-only check. This ++i and the one at the loop's end skip the option and
      // its value.
      if (!readPassword(kCommand, opt == "--src-password-env", value, o.srcPassword)) return kExitFailure;
      ++i;
    } else if (isPasswordOption(opt.c_str())) {
      const int rc = takePassword(kCommand, argc, argv, i, o.password, o.havePassword);
      if (rc != kExitOk) return rc;
      // takePassword has already moved i past both words, so the loop's own ++i is skipped.
      continue;
    } else {
      // The options with a value.
      if (need("an option lacks its value") != kExitOk) return kExitUsage;
      bool ok = true;
      if (opt == "--source") {
        o.sourceKind = value;
        ok = o.sourceKind == "memory" || o.sourceKind == "file" || o.sourceKind == "stream";
      } else if (opt == "--method") {
        ok = parseInt(value, 0xFFFF, o.method);
      } else if (opt == "--src-aes") {
        ok = parseInt(value, 4, o.srcAes) && o.srcAes >= 1;
      } else if (opt == "--src-key-bits") {
        ok = parseInt(value, 256, o.srcKeyBits) && keyBitsValid(o.srcKeyBits);
      } else if (opt == "--src-crc") {
        ok = parseHex32(value, o.srcCrc);
      } else if (opt == "--src-modtime") {
        // The value is a DOS time, which is 16 bits, so it is limited to 0xffff.
        ok = parseHex32(value, o.srcModTime) && o.srcModTime <= 0xFFFF;
      } else if (opt == "--encrypt") {
        ok = parseInt(value, 4, o.encrypt) && o.encrypt >= 1;
      } else if (opt == "--key-bits") {
        ok = parseInt(value, 256, o.keyBits) && keyBitsValid(o.keyBits);
      } else if (opt == "--crc") {
        ok = parseHex32(value, o.crc);
      } else if (opt == "--level") {
        ok = parseInt(value, 9, o.level);
      } else if (opt == "--temp-dir") {
        o.tempDir = value;
        ok = !o.tempDir.empty();
      } else {
        return usageError(kCommand, "unknown option");
      }
      if (!ok) {
        const std::string problem = "bad value for " + opt;
        return usageError(kCommand, problem.c_str());
      }
      ++i;
    }
    ++i;
  }
  // The checks across options run after the loop, so the order of options on the command line does
  // not matter.
  if ((o.srcAes != 0 || o.srcPwdProt) && !o.haveSrcPassword) {
    return usageError(kCommand, "a decrypted source needs --src-password-env or --src-password-file");
  }
  if ((o.encrypt != 0 || o.pwdProt) && !o.havePassword) {
    return usageError(kCommand, "encryption needs --password-env or --password-file");
  }
  if (o.srcAes != 0 && o.srcPwdProt) return usageError(kCommand, "--src-aes and --src-pwdprot exclude each other");
  if (o.encrypt != 0 && o.pwdProt) return usageError(kCommand, "--encrypt and --pwdprot exclude each other");
  return kExitOk;
}

void printLog(Logger& log) {
  StringBuffer text;
  log.toText(text);
  std::fputs(text.getString(), stderr);
}

}  // namespace

int runZipPipeline(int argc, char** argv) {
  Options o;
  int i = 0;
  const int rc = parseOptions(argc, argv, o, i);
  if (rc != kExitOk) return rc;
  // Exactly two operands must remain after the options.
  if (argc - i < 2) return usageError(kCommand, "missing SOURCE or OUTPUT");
  if (argc - i > 2) return usageError(kCommand, "too many arguments");
  const char* sourcePath = argv[i];
  const char* outputPath = argv[i + 1];

  Logger log;
  ZipPipeline pipeline;
  DataBuffer memory;
  if (o.sourceKind == "memory") {
    XString p;
    p.setFromUtf8(sourcePath);
    bool known = false;
    // The size is checked before loading, so a file over 256 MiB is refused without being read.
    const int64_t size = fsys::fileSizeByPath(p, log, known);
    if (!known) {
      std::fprintf(stderr, "tavlin %s: %s: cannot read its size\n", kCommand, sourcePath);
      return kExitFailure;
    }
    if (size > kMaxMemorySource) {
      std::fprintf(stderr, "tavlin %s: %s: too large for --source memory; use file or stream\n", kCommand,
                   sourcePath);
      return kExitFailure;
    }
    if (!memory.loadFile(sourcePath, log)) {
      printLog(log);
      return kExitFailure;
    }
    // A failure here is reported as a lack of memory; memory is declared in this function and
    // outlives the run.
    if (!pipeline.setSourceData(memory.getData(), memory.getSize(), 0)) {
      std::fprintf(stderr, "tavlin %s: out of memory for the source\n", kCommand);
      return kExitFailure;
    }
  } else if (o.sourceKind == "file") {
    pipeline.setSourceFile(sourcePath);
  } else {
    FileDataSource* source = FileDataSource::openFile(sourcePath, log);
    if (source == nullptr) {
      printLog(log);
      return kExitFailure;
    }
    // The opened data source is handed to the pipeline with setOwnedSource and is not freed in
    // this function.
    pipeline.setOwnedSource(source);
  }

  pipeline.setSrcIsCompressed(o.srcCompressed);
  pipeline.setDestIsCompressed(o.destCompressed);
  pipeline.setActualCompressionMethod(o.method);
  pipeline.setCompressionLevel(o.level);
  // The source AES algorithm and key length are set only when --src-aes was given; otherwise none
  // of these three setters is called.
  if (o.srcAes != 0) {
    pipeline.setSrcAes(true);
    pipeline.setSrcAesAlgorithm(o.srcAes);
    pipeline.setSrcKeyLength(o.srcKeyBits);
  }
  pipeline.setSrcPwdProt(o.srcPwdProt);
  pipeline.setSrcCrc(o.srcCrc);
  pipeline.setSrcModTime(o.srcModTime);
  pipeline.setIsDataDescriptor(o.dataDescriptor);
  pipeline.setSrcPassword(o.srcPassword.c_str());
  // The destination settings are plain members of the pipeline, assigned directly rather than
  // through setters.
  pipeline.encryption = o.encrypt;
  pipeline.keyLength = o.keyBits;
  pipeline.pwdProtect = o.pwdProt;
  pipeline.knownCrc = o.crc;
  pipeline.password.setString(o.password.c_str());
  if (!o.tempDir.empty()) pipeline.setTempDir(o.tempDir.c_str());

  XString out;
  out.setFromUtf8(outputPath);
  bool ok;
  uint32_t crc = 0;
  {
    OutputFile output;
    if (!output.createFile(out, log)) {
      printLog(log);
      return kExitFailure;
    }
    pipeline.setOutput(&output);
    ok = pipeline.run(crc, log, 0, o.verbose);
    // A write failure on the output fails the run even when run itself reported success.
    if (output.hasFailed()) ok = false;
  }  // closes the output file
  // The password strings are overwritten with zeros once the pipeline has run, on success and on
  // failure.
  o.password.assign(o.password.size(), '\0');
  o.srcPassword.assign(o.srcPassword.size(), '\0');
  if (!ok) {
    LogNull quiet;
    // Deletion errors go to a LogNull, so only the transfer's own log is printed.
    fsys::deleteFile(out, quiet);
    printLog(log);
    return kExitFailure;
  }
  if (o.verbose) printLog(log);
  // The results are printed in a fixed three-line form, with the CRC as 8 lower-case hex digits;
  // finishOutput then confirms they were written.
  std::printf("crc %08x\nbytesIn %llu\nbytesOut %llu\n", crc, static_cast<unsigned long long>(pipeline.numBytesIn()),
              static_cast<unsigned long long>(pipeline.numBytesOut()));
  return finishOutput();
}

}  // namespace cli
