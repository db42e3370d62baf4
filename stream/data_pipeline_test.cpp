// The pipeline's plumbing: the ring, the sinks, a CrcProcessor pumped by a
// DataPipeline, and the ZIP entry pipeline's modes as the payload reader
// and the library use them.
#include <gtest/gtest.h>

#include <string>

#include "fs/fs_test_support.h"
#include "stream/data_pipeline.h"
#include "stream/data_processor.h"
#include "stream/data_sinks.h"
#include "stream/gzip.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"
#include "stream/progress_monitor.h"
#include "stream/zip_pipeline.h"

namespace {

using fstest::logText;

// Copies the buffer's bytes into a std::string for comparison.
std::string text(const DataBuffer& db) {
  return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

// Raw DEFLATE of "hello hello hello hello, pipeline", made by zlib.
const unsigned char kHello[] = {0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x75,
                                0x14, 0x0a, 0x32, 0x0b, 0x52, 0x73, 0x32, 0xf3, 0x52, 0x01};
// The text without its terminator (sizeof - 1) is what kHello inflates to, as the ZIP and chunk
// tests assert.
const char kHelloText[] = "hello hello hello hello, pipeline";

TEST(Ring, WrapsAndRestartsAtZero) {
  StreamingBuffer ring;
  // A ring with a capacity of 8 bytes.
  ring.init(8);
  EXPECT_EQ(ring.put("abcdefghij", 10), 8u);  // only what fits
  EXPECT_EQ(ring.writePos(), 0u);             // wrapped exactly at capacity
  const unsigned char *first, *second;
  uint32_t n1, n2;
  // The full ring is read as one run starting at 0, so the second run is empty.
  ring.getReadable(first, n1, second, n2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), n1), "abcdefgh");
  EXPECT_EQ(n2, 0u);
  ring.consume(6);
  EXPECT_EQ(ring.put("XYZ", 3), 3u);  // 2 at the end, 1 at the start
  ring.getReadable(first, n1, second, n2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), n1) +
                std::string(reinterpret_cast<const char*>(second), n2),
            "ghXYZ");
  // Consuming more than is held empties the ring, with no error.
  ring.consume(100);
  EXPECT_EQ(ring.used(), 0u);
  ring.put("q", 1);
  EXPECT_EQ(ring.readPos(), 0u);  // emptied and written again: from the start
  // With a capacity of 0, put accepts nothing.
  ring.init(0);
  EXPECT_EQ(ring.put("q", 1), 0u);
}

TEST(Sinks, AcceptCountChecksumOrRefuse) {
  const std::string data = "some bytes for the sinks";
  const uint32_t n = static_cast<uint32_t>(data.size());

  DataBuffer target;
  DataBufferSink toBuffer;
  EXPECT_FALSE(toBuffer.putData(data.data(), n));  // no buffer yet
  toBuffer.setDataBuffer(&target);
  // With CRC computing on, the sink's CRC covers exactly the bytes it appended.
  toBuffer.setComputeCrc(true);
  ASSERT_TRUE(toBuffer.putData(data.data(), n));
  EXPECT_EQ(text(target), data);
  EXPECT_EQ(toBuffer.getCrc32(), crc32OneShot(data.data(), n));

  NullDataSink null;
  // The null sink only counts: it accepts a null pointer and counts its 5 bytes, then 24 more.
  EXPECT_TRUE(null.putData(nullptr, 5));
  EXPECT_TRUE(null.putData(data.data(), n));
  EXPECT_EQ(null.getNumBytesReceived(), n);

  MemoryDataSink memory;
  memory.ring().init(10);
  // The 10-byte ring takes 10 of the 24 bytes, and putData reports false because the rest did not
  // fit.
  EXPECT_FALSE(memory.putData(data.data(), n));  // keeps what fits
  EXPECT_EQ(memory.getNumBytesReceived(), 10u);
  uint32_t space = 1;
  // A full ring reports no space, and it also sets space to 0.
  EXPECT_FALSE(memory.getSpaceAvailable(space));
  EXPECT_EQ(space, 0u);

  // An output that takes fewer bytes than offered fails the sink for good.
  struct Short : Output {
    uint32_t writeBytes(const void*, uint32_t, uint32_t count, LogBase&) override {
      return count > 3 ? 3 : count;
    }
  } shortOutput;
  FileDataSink file;
  EXPECT_FALSE(file.putData(data.data(), n));  // no output
  file.setOutput(&shortOutput);
  // Two bytes are under the output's limit of 3, so they are written whole.
  EXPECT_TRUE(file.putData(data.data(), 2));
  // Only 3 of the 24 bytes are taken, so the sink fails, and it keeps failing even for a single
  // byte afterwards.
  EXPECT_FALSE(file.putData(data.data(), n));
  EXPECT_TRUE(file.writeFailed());
  EXPECT_FALSE(file.putData(data.data(), 1));
}

TEST(Pipeline, CrcProcessorCopiesAndChecksums) {
  Logger log;
  std::string data(300000, '\0');
  // Multiplying by a large odd constant and shifting gives varied bytes, so the CRC comparison is
  // meaningful.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The empty input checks that a source with nothing in it still runs to the end and marks the
  // sink's input ended.
  for (const std::string& input : {data, std::string()}) {
    MemoryDataSource source;
    source.setData(input.data(), static_cast<uint32_t>(input.size()), false);
    DataBuffer target;
    DataBufferSink sink;
    sink.setDataBuffer(&target);
    CrcProcessor processor;
    processor.setSource(&source);
    processor.setSink(&sink);
    // A processor needs its work buffer before the pipeline pumps it.
    ASSERT_TRUE(processor.allocWorkBuffer(PipelineHelp::kWorkBufferSize));
    DataPipeline pipeline;
    pipeline.addProcessor(&processor);
    ASSERT_TRUE(pipeline.run(nullptr, log)) << logText(log);
    EXPECT_EQ(text(target), input);
    EXPECT_EQ(processor.getCrc(), crc32OneShot(input.data(), static_cast<uint32_t>(input.size())));
    EXPECT_EQ(processor.getNumBytesOut(), input.size());
    EXPECT_TRUE(sink.isEndOfInput());
  }

  // Two stages: the first pushes into the second's ring.
  MemoryDataSource source;
  source.setData(data.data(), static_cast<uint32_t>(data.size()), false);
  // Only the first stage has a source and a work buffer; the second is fed through
  // first.setSink(&second).
  CrcProcessor first, second;
  DataBuffer target;
  DataBufferSink sink;
  sink.setDataBuffer(&target);
  first.setSource(&source);
  first.setSink(&second);
  second.setSink(&sink);
  ASSERT_TRUE(first.allocWorkBuffer(PipelineHelp::kWorkBufferSize));
  DataPipeline chain;
  chain.addProcessor(&first);
  chain.addProcessor(&second);
  ASSERT_TRUE(chain.run(nullptr, log)) << logText(log);
  EXPECT_EQ(text(target), data);
  // The second stage sees the same bytes as the first, so the two CRCs agree.
  EXPECT_EQ(second.getCrc(), first.getCrc());

  DataPipeline empty;
  // A pipeline with no processors fails at once.
  EXPECT_FALSE(empty.run(nullptr, log));
}

TEST(Pipeline, FailuresAndAbortsStopIt) {
  Logger log;
  const std::string data(200000, 'p');
  MemoryDataSource source;
  source.setData(data.data(), static_cast<uint32_t>(data.size()), false);
  // The sink refuses every byte, so pump returns a negative value and run logs failure (1).
  DataBufferSink refusing;  // no buffer: refuses every byte
  CrcProcessor processor;
  processor.setSource(&source);
  processor.setSink(&refusing);
  processor.allocWorkBuffer(PipelineHelp::kWorkBufferSize);
  DataPipeline pipeline;
  pipeline.addProcessor(&processor);
  EXPECT_FALSE(pipeline.run(nullptr, log));
  EXPECT_NE(logText(log).find("Data pipeline failure (1)"), std::string::npos);

  struct Abort : ProgressEvents {
    // Aborts once 20 percent is reported, while abortCheck never aborts, so the stop can only come
    // from the percentage path.
    void percentDone(int percent, bool& abort) override { abort = percent >= 20; }
    void abortCheck(bool& abort) override { abort = false; }
  } events;
  ProgressMonitor monitor(&events);
  monitor.begin(data.size());
  // The source is rewound so the same 200,000 bytes are fed again.
  source.rewind();
  NullDataSink sink;
  // The sink reports the bytes it takes to the monitor; run checks monitor->aborted() after each
  // pump and stops.
  sink.setProgressMonitor(&monitor);
  CrcProcessor counted;
  counted.setSource(&source);
  counted.setSink(&sink);
  counted.allocWorkBuffer(PipelineHelp::kWorkBufferSize);
  DataPipeline aborting;
  aborting.addProcessor(&counted);
  EXPECT_FALSE(aborting.run(&monitor, log));
  EXPECT_NE(logText(log).find("Application aborted data pipeline."), std::string::npos);
}

TEST(ZipEntryPipeline, ModesAndTheirMessages) {
  // c_to_u from memory.
  {
    DataBuffer target;
    OutputDataBuffer out(&target);
    ZipPipeline p;
    p.setOutput(&out);
    ASSERT_TRUE(p.setSourceData(kHello, sizeof kHello, 0));
    p.setSrcIsCompressed(true);
    uint32_t crc = 0;
    Logger log;
    // Inflates the memory block and checks both the text and the log line that names the in-memory
    // inflate.
    ASSERT_TRUE(p.run(crc, log, 1, true)) << logText(log);
    EXPECT_EQ(text(target), kHelloText);
    EXPECT_EQ(crc, crc32OneShot(kHelloText, sizeof kHelloText - 1));
    EXPECT_NE(logText(log).find("inflating from in-memory compressed data"), std::string::npos);
  }
  // Stored entries are copied whatever the compressed flag says.
  {
    DataBuffer target;
    OutputDataBuffer out(&target);
    ZipPipeline p;
    p.setOutput(&out);
    p.setSourceData(kHello, sizeof kHello, 0);
    p.setSrcIsCompressed(true);
    // Method 0 makes the pipeline copy the bytes even though the source is marked compressed.
    p.setActualCompressionMethod(0);
    uint32_t crc = 0;
    Logger log;
    ASSERT_TRUE(p.run(crc, log, 2, false)) << logText(log);
    EXPECT_EQ(target.getSize(), sizeof kHello);
    // The CRC covers the copied compressed bytes, since nothing was inflated.
    EXPECT_EQ(crc, crc32OneShot(kHello, sizeof kHello));
    EXPECT_EQ(p.numBytesOut(), sizeof kHello);
  }
  // Compressed to compressed from a data source copies the bytes.
  {
    DataBuffer target;
    OutputDataBuffer out(&target);
    MemoryDataSource source;
    source.setData(kHello, sizeof kHello, false);
    ZipPipeline p;
    p.setOutput(&out);
    // The bytes come from a data source rather than a memory block.
    p.setBorrowedSource(&source);
    p.setSrcIsCompressed(true);
    p.setDestIsCompressed(true);
    uint32_t crc = 0;
    Logger log;
    ASSERT_TRUE(p.run(crc, log, 3, false)) << logText(log);
    EXPECT_EQ(target.getSize(), sizeof kHello);
  }
  // Compressing and decoding again gives the bytes back, an empty source
  // included.
  for (const std::string& plain : {std::string(kHelloText), std::string(100000, 'z'), std::string()}) {
    DataBuffer packed, unpacked;
    OutputDataBuffer packedOut(&packed), unpackedOut(&unpacked);
    ZipPipeline compress;
    compress.setOutput(&packedOut);
    compress.setSourceData(plain.data(), static_cast<uint32_t>(plain.size()), 0);
    compress.setDestIsCompressed(true);
    uint32_t crc = 0;
    Logger log;
    ASSERT_TRUE(compress.run(crc, log, 6, false)) << logText(log);
    EXPECT_EQ(crc, crc32OneShot(plain.data(), static_cast<uint32_t>(plain.size())));
    EXPECT_GT(packed.getSize(), 0u);
    ZipPipeline decode;
    decode.setOutput(&unpackedOut);
    decode.setSourceData(packed.getData(), packed.getSize(), 0);
    decode.setSrcIsCompressed(true);
    // The decode run reuses crc, so its value after this call is not checked.
    ASSERT_TRUE(decode.run(crc, log, 7, false)) << logText(log);
    EXPECT_EQ(text(unpacked), plain);
  }
  // Empty compressed source: nothing to do.
  {
    DataBuffer target;
    OutputDataBuffer out(&target);
    ZipPipeline p;
    p.setOutput(&out);
    p.setSrcIsCompressed(true);
    // crc starts at 7 to show that the run sets it to 0 for an empty source.
    uint32_t crc = 7;
    Logger log;
    EXPECT_TRUE(p.run(crc, log, 4, false));
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(crc, 0u);
  }
  // Failures, each with its own message.
  const struct {
    bool compressed, destCompressed, output, aes;
    const char* message;
  } failures[] = {
      {true, false, false, false, "No dest out for inflate."},
      {true, false, false, false, "Compressed to uncompressed failed."},
      {false, false, false, false, "No dest output."},
      {false, true, false, false, "No dest output for compress64"},
      {false, true, false, false, "Uncompressed to compressed failed."},
      {true, false, true, true, "AES decryption failed."},
  };
  // Failing set-ups that log two messages appear in two rows, one message per row. Only the last
  // row has an output; there the AES flag is set on data that was not AES-encrypted.
  for (const auto& f : failures) {
    // A bare Output is used as the sink for the one row that needs an output.
    Output sinkhole;
    ZipPipeline p;
    if (f.output) p.setOutput(&sinkhole);
    p.setSourceData(kHello, sizeof kHello, 0);
    p.setSrcIsCompressed(f.compressed);
    p.setDestIsCompressed(f.destCompressed);
    p.setSrcAes(f.aes);
    uint32_t crc = 0;
    Logger log;
    EXPECT_FALSE(p.run(crc, log, 5, false)) << f.message;
    EXPECT_NE(logText(log).find(f.message), std::string::npos) << f.message << "\n" << logText(log);
  }
}

TEST(ChunkDecoder, DecodesAppendsNothingElseAndRejectsDamage) {
  Gzip gzip;
  DataBuffer input, output;
  output.append("old", 3);
  input.append(kHello, sizeof kHello);
  ASSERT_TRUE(gzip.inflateChunk(input, output));
  // The "old" bytes are gone, so the output is cleared before the chunk is decoded into it.
  EXPECT_EQ(text(output), kHelloText);  // cleared first

  DataBuffer empty;
  // An empty chunk succeeds and leaves the output empty.
  ASSERT_TRUE(gzip.inflateChunk(empty, output));
  EXPECT_EQ(output.getSize(), 0u);

  // Every cut of the chunk is a damaged chunk.
  for (uint32_t cut = 1; cut < sizeof kHello; ++cut) {
    // Every prefix, from 1 byte up to one short of the whole chunk, must be rejected.
    DataBuffer truncated;
    truncated.append(kHello, cut);
    EXPECT_FALSE(gzip.inflateChunk(truncated, output)) << "cut at " << cut;
  }
  DataBuffer reserved;
  reserved.append("\x07\x00", 2);  // final block of the reserved type 3
  EXPECT_FALSE(gzip.inflateChunk(reserved, output));
}

}  // namespace
