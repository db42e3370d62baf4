// Gzip: the payload reader's chunk decoder. Each compressed chunk is raw
// DEFLATE, decoded on its own by a fresh ZIP entry pipeline.
#pragma once

#include "core/data_buffer.h"

class Gzip {
 public:
  Gzip() = default;
  virtual ~Gzip();

  // Clears output and decodes input into it. An empty input is an empty
  // chunk: true. A damaged or truncated chunk is false.
  bool inflateChunk(const DataBuffer& input, DataBuffer& output);
};
