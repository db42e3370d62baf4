// DeflateProcessor in a pipeline, pulling from a source and pushed into,
// and the compressing transfers of PipelineHelp: what comes out decodes to
// what went in, with the right counts and checksums, whatever space the
// sink grants; failures explain themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "crypto/zip_crc.h"
#include "fs/fs_test_support.h"
#include "fs/tavlin_handle.h"
#include "log/logger.h"
#include "stream/data_pipeline.h"
#include "stream/deflate_processor.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"
#include "stream/zee_test_support.h"

namespace {

using fstest::logText;
using zeetest::Bytes;
using zeetest::expectDecodes;

// Copies a DataBuffer's contents into Bytes so they can be compared with the expected data.
Bytes bytesOf(const DataBuffer& db) { return Bytes(db.getData(), db.getData() + db.getSize()); }

// The one-shot CRC-32 used as the expected value for getCrc.
uint32_t crcOf(const Bytes& b) { return crc32OneShot(b.data(), static_cast<uint32_t>(b.size())); }

// Runs processor alone in a pipeline from a memory source over data into
// sink.
bool runPulling(DeflateProcessor& processor, const Bytes& data, DataSink& sink, Logger& log) {
  MemoryDataSource source;
  source.setData(data.data(), static_cast<uint32_t>(data.size()), false);
  processor.setSource(&source);
  processor.setSink(&sink);
  // Fails the run when the work buffer cannot be allocated.
  if (!processor.allocWorkBuffer(PipelineHelp::kWorkBufferSize)) return false;
  DataPipeline pipeline;
  pipeline.addProcessor(&processor);
  const bool ok = pipeline.run(nullptr, log);
  // The source is local to this function, so the processor must not keep pointing at it once the
  // run returns.
  processor.setSource(nullptr);
  return ok;
}


// A sink that takes at most `grant` bytes per pump, as a slow consumer
// would.
class StingySink : public DataSink {
 public:
  explicit StingySink(uint32_t grant) : grant_(grant) {}
  // Refuses any single write larger than the grant, so a processor that ignored getSpaceAvailable
  // would fail the run.
  bool putData(const void* data, uint32_t n) override {
    if (n > grant_) return false;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    received.insert(received.end(), p, p + n);
    numReceived_ += n;
    return true;
  }
  bool getSpaceAvailable(uint32_t& n) override {
    n = grant_;
    return true;
  }
  Bytes received;

 private:
  uint32_t grant_;
};

TEST(DeflateProcessor, PullsFromASourceAtEveryLevel) {
  const Bytes data = zeetest::mixedData(300000, 21);
  // Level 0 is included as well as the real compression levels. Each level gets a fresh processor,
  // sink and log.
  for (int level : {0, 1, 4, 6, 9}) {
    DataBuffer out;
    DataBufferSink sink;
    sink.setDataBuffer(&out);
    DeflateProcessor processor(level, true, true);
    Logger log;
    ASSERT_TRUE(runPulling(processor, data, sink, log)) << logText(log);
    const std::string what = "level " + std::to_string(level);
    expectDecodes(bytesOf(out), data, what);
    EXPECT_TRUE(processor.encoderFinished()) << what;
    EXPECT_TRUE(sink.isEndOfInput()) << what;
    EXPECT_EQ(processor.getNumBytesReceived(), data.size()) << what;
    EXPECT_EQ(processor.getNumBytesOut(), out.getSize()) << what;
    EXPECT_EQ(processor.getCrc(), crcOf(data)) << what;
    // The expected Adler-32 starts from 1, its initial value.
    EXPECT_EQ(processor.getAdler32(), zeeAdler32(1, data.data(), data.size())) << what;
    // The same bytes as the encoder alone: the pieces change nothing.
    EXPECT_TRUE(bytesOf(out) == zeetest::compress(data, level)) << what;
  }
}

// The compressed bytes wait in the processor until the sink takes them;
// the pipeline must not stop while any are left. (A sink that takes only
// a few bytes per pass trips the pipeline's idle-pass limit, which counts
// the bytes read: incompressible input held by the encoder comes out in
// 25,000-byte steps while nothing new is read.)
TEST(DeflateProcessor, WaitsForASlowSink) {
  const Bytes data = zeetest::randomBytes(70000, 22);
  // 999 drains each 25,000-byte output buffer over many passes. 30000 exceeds the buffer, so a
  // whole buffer fits in one pass.
  for (uint32_t grant : {999u, 4000u, 30000u}) {
    StingySink sink(grant);
    // Neither a CRC nor zlib mode is asked for, so the checksums must stay at 0 and 1.
    DeflateProcessor processor(6, false, false);
    Logger log;
    ASSERT_TRUE(runPulling(processor, data, sink, log)) << logText(log);
    expectDecodes(sink.received, data, "grant " + std::to_string(grant));
    EXPECT_EQ(processor.getCrc(), 0u) << "no CRC was asked for";
    EXPECT_EQ(processor.getAdler32(), 1u);
  }
}

// Push mode: an upstream stage writes into the processor's ring in pieces
// (here by hand), wrapping it round; the end comes with setEndOfInput.
TEST(DeflateProcessor, TakesPushedBytesFromItsRing) {
  const Bytes data = zeetest::mixedData(250000, 23);
  DataBuffer out;
  DataBufferSink sink;
  sink.setDataBuffer(&out);
  DeflateProcessor processor(6, true, false);
  processor.setSink(&sink);
  // With no pipeline, beginProcessing, pump and endProcessing are called here by hand.
  processor.beginProcessing();
  size_t given = 0;
  int pumps = 0;
  // The pump count bounds the loop, so a processor that never finishes fails the test instead of
  // hanging it.
  while (!sink.isEndOfInput() && pumps++ < 100000) {
    uint32_t space = 0;
    if (given < data.size() && processor.getSpaceAvailable(space)) {
      // Each piece is the smallest of the ring's space, 17011 and what is left. Example: when
      // space allows, 14 pieces take 238154 bytes, leaving a last piece of 11846.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>({space, 17011, data.size() - given}));
      processor.putData(data.data() + given, n);
      given += n;
      // The end is signalled right after the last piece, so later pumps can finish the encoder.
      if (given == data.size()) processor.setEndOfInput();
    }
    ASSERT_EQ(processor.pump(), 0);
  }
  processor.endProcessing();
  EXPECT_TRUE(sink.isEndOfInput());
  // After endProcessing nothing may remain in the ring, the encoder or the output buffer.
  EXPECT_EQ(processor.getNumBytesPending(), 0u);
  expectDecodes(bytesOf(out), data, "pushed");
  EXPECT_EQ(processor.getNumBytesReceived(), data.size());
  EXPECT_EQ(processor.getCrc(), crcOf(data));
}

TEST(DeflateProcessor, EmptySourceGivesAnEmptyStream) {
  for (int level : {0, 6}) {
    Bytes none;
    DataBuffer out;
    DataBufferSink sink;
    sink.setDataBuffer(&out);
    DeflateProcessor processor(level, true, true);
    Logger log;
    ASSERT_TRUE(runPulling(processor, none, sink, log)) << logText(log);
    // Even an empty DEFLATE stream has a final block, so some output is expected.
    EXPECT_GT(out.getSize(), 0u);
    expectDecodes(bytesOf(out), none, "empty at level " + std::to_string(level));
    // The CRC-32 of no bytes is 0, and the Adler-32 stays at its initial 1.
    EXPECT_EQ(processor.getCrc(), 0u);
    EXPECT_EQ(processor.getAdler32(), 1u);
    EXPECT_EQ(processor.getNumBytesReceived(), 0u);
  }
}

// ---- PipelineHelp ---------------------------------------------------------------------

TEST(PipelineHelpCompress, MemoryAndSourceToOutputAndBuffer) {
  const Bytes data = zeetest::wordsText(200000, 24);
  const uint32_t n = static_cast<uint32_t>(data.size());
  PipelineHelp help;
  Logger log;
  uint64_t in = 0, outCount = 0;
  uint32_t crc = 0;

  DataBuffer viaOutput;
  OutputDataBuffer output(&viaOutput);
  // Level 9 compression; the in, outCount and crc out-parameters are checked against the data.
  ASSERT_TRUE(help.compressMemoryToOutput(data.data(), n, &output, 9, in, outCount, crc, log)) << logText(log);
  expectDecodes(bytesOf(viaOutput), data, "memory to output");
  EXPECT_EQ(in, n);
  EXPECT_EQ(outCount, viaOutput.getSize());
  EXPECT_EQ(crc, crcOf(data));

  // Appended behind what the buffer holds.
  DataBuffer viaBuffer;
  viaBuffer.append("AB", 2);
  ASSERT_TRUE(help.compressMemoryToBuffer(data.data(), n, viaBuffer, 9, in, outCount, crc, log)) << logText(log);
  const Bytes b = bytesOf(viaBuffer);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), (Bytes{'A', 'B'}));
  // The same data at the same level gives the same bytes whether it goes to an Output or is
  // appended to a buffer.
  EXPECT_TRUE(Bytes(b.begin() + 2, b.end()) == bytesOf(viaOutput));
  // outCount counts only the appended compressed bytes, not the two bytes already in the buffer.
  EXPECT_EQ(outCount, viaBuffer.getSize() - 2);

  // From where the source stands, with the Adler-32.
  MemoryDataSource source;
  source.setData(data.data(), n, false);
  // Starting at offset 1000, only the tail is compressed and counted.
  ASSERT_TRUE(source.seekAbsolute(1000, log));
  DataBuffer viaSource;
  OutputDataBuffer sourceOutput(&viaSource);
  uint32_t adler = 0;
  ASSERT_TRUE(help.compressSourceToOutput(&source, &sourceOutput, 1, true, in, outCount, crc, adler, log))
      << logText(log);
  const Bytes tail(data.begin() + 1000, data.end());
  expectDecodes(bytesOf(viaSource), tail, "source to output");
  EXPECT_EQ(in, tail.size());
  EXPECT_EQ(crc, crcOf(tail));
  EXPECT_EQ(adler, zeeAdler32(1, tail.data(), tail.size()));
  // Only the Adler-32 is checked here: with zlib mode off it must be 1.
  ASSERT_TRUE(help.compressSourceToOutput(&source, &sourceOutput, 1, false, in, outCount, crc, adler, log));
  EXPECT_EQ(adler, 1u) << "no Adler-32 outside zlib mode";
}

class PipelineHelpCompressFile : public fstest::ScratchDir {};

TEST_F(PipelineHelpCompressFile, HandleToOutputAndBuffer) {
  const Bytes data = zeetest::mixedData(500000, 25);
  {
    std::FILE* f = std::fopen(path("in.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  PipelineHelp help;
  Logger log;
  uint64_t in = 0, outCount = 0;
  uint32_t crc = 0;
  int errorClass = 0;

  TavlinHandle handle;
  ASSERT_TRUE(handle.openForRead(xpath("in.bin"), errorClass, log)) << logText(log);
  DataBuffer viaOutput;
  OutputDataBuffer output(&viaOutput);
  ASSERT_TRUE(help.compressHandleToOutput(handle, &output, 6, in, outCount, crc, log)) << logText(log);
  expectDecodes(bytesOf(viaOutput), data, "handle to output");
  EXPECT_EQ(in, data.size());
  EXPECT_EQ(crc, crcOf(data));

  // A second handle, opened anew, reads the file from its start for the buffer variant.
  TavlinHandle again;
  ASSERT_TRUE(again.openForRead(xpath("in.bin"), errorClass, log)) << logText(log);
  DataBuffer viaBuffer;
  ASSERT_TRUE(help.compressHandleToBuffer(again, viaBuffer, 6, in, outCount, crc, log)) << logText(log);
  EXPECT_TRUE(bytesOf(viaBuffer) == bytesOf(viaOutput));
  EXPECT_EQ(outCount, viaBuffer.getSize());
}

TEST(PipelineHelpCompress, FailuresExplainThemselves) {
  const Bytes data = zeetest::wordsText(10000, 26);
  const uint32_t n = static_cast<uint32_t>(data.size());
  // Every out-parameter starts at 7, so the checks below show that each failure resets it to 0.
  uint64_t in = 7, outCount = 7;
  uint32_t crc = 7, adler = 7;
  DataBuffer target;
  OutputDataBuffer output(&target);
  // Never opened, so both handle cases see a handle that is not open.
  TavlinHandle closed;

  struct Case {
    const char* name;
    std::function<bool(PipelineHelp&, LogBase&)> run;
    const char* message;
  };
  const Case cases[] = {
      {"null data to output",
       [&](PipelineHelp& h, LogBase& log) { return h.compressMemoryToOutput(nullptr, 5, &output, 6, in, outCount, crc, log); },
       "Cannot compress, data is NULL."},
      {"null data to buffer",
       [&](PipelineHelp& h, LogBase& log) { return h.compressMemoryToBuffer(nullptr, 5, target, 6, in, outCount, crc, log); },
       "Cannot compress, data is NULL."},
      {"no source",
       [&](PipelineHelp& h, LogBase& log) {
         return h.compressSourceToOutput(nullptr, &output, 6, true, in, outCount, crc, adler, log);
       },
       "No data source to compress."},
      {"closed handle to output",
       [&](PipelineHelp& h, LogBase& log) { return h.compressHandleToOutput(closed, &output, 6, in, outCount, crc, log); },
       "Failed to compress, file handle is not open."},
      {"closed handle to buffer",
       [&](PipelineHelp& h, LogBase& log) { return h.compressHandleToBuffer(closed, target, 6, in, outCount, crc, log); },
       "Failed to compress, file handle is not open."},
      {"output that refuses writes",
       [&](PipelineHelp& h, LogBase& log) {
         // An OutputDataBuffer without a buffer stands for an output whose writes fail.
         OutputDataBuffer refusing(nullptr);
         return h.compressMemoryToOutput(data.data(), n, &refusing, 6, in, outCount, crc, log);
       },
       "Failed to write the compressed data to the output."},
  };
  for (const Case& c : cases) {
    // A fresh helper and log for each case keep one case's messages out of the next case's check.
    PipelineHelp help;
    Logger log;
    in = outCount = 7;
    crc = 7;
    EXPECT_FALSE(c.run(help, log)) << c.name;
    EXPECT_NE(logText(log).find(c.message), std::string::npos) << c.name << ":\n" << logText(log);
    EXPECT_EQ(in, 0u) << c.name;
    EXPECT_EQ(outCount, 0u) << c.name;
    EXPECT_EQ(crc, 0u) << c.name;
  }
  // None of the cases that name target may leave bytes in it.
  EXPECT_EQ(target.getSize(), 0u);
}

}  // namespace
