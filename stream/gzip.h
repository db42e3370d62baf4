// Gzip: the payload reader's chunk decoder. Each compressed chunk is raw
// DEFLATE, decoded on its own by a fresh ZIP entry pipeline.
#pragma once

#include "core/data_buffer.h"

class Output;

class Gzip {
 public:
  Gzip() = default;
  virtual ~Gzip();

  // Clears output and decodes input into it. An empty input is an empty
  // chunk: true. A damaged or truncated chunk is false.
  bool inflateChunk(const DataBuffer& input, DataBuffer& output);

  // Decodes input into output as it goes, one 32 KiB window at a time, so
  // that a chunk that expands a thousandfold never stands in memory whole.
  // False for a damaged or truncated chunk and when output refuses a write;
  // what was decoded before that has already reached output.
  bool inflateChunkTo(const DataBuffer& input, Output& output);
};
