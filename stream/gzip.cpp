/*
 * Decodes one raw DEFLATE chunk by running a ZIP pipeline over it, from compressed source data to
 * uncompressed output.
 */
#include "stream/gzip.h"

#include "stream/output.h"
#include "stream/zip_pipeline.h"

Gzip::~Gzip() = default;

bool Gzip::inflateChunk(const DataBuffer& input, DataBuffer& output) {
  output.clear();
  OutputDataBuffer out(&output);
  return inflateChunkTo(input, out);
}

bool Gzip::inflateChunkTo(const DataBuffer& input, Output& output) {
  // An empty chunk builds no pipeline.
  if (input.getSize() == 0) return true;
  ZipPipeline pipeline;
  pipeline.setCompressionLevel(6);
  pipeline.setSrcAes(false);
  pipeline.setOutput(&output);
  if (!pipeline.setSourceData(input.getData(), input.getSize(), 3911)) return false;
  pipeline.setSrcIsCompressed(true);
  pipeline.setDestIsCompressed(false);
  uint32_t crc = 0;
  // Pipeline errors are logged nowhere, so only false reports them.
  LogNull quiet;
  return pipeline.run(crc, quiet, 18921, false);
}
