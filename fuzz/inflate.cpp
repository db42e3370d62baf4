// Fuzz target: the DEFLATE decoder against zlib.
//
// The input is a raw DEFLATE stream. Both of our entry points decode it
// (inflateDataB from memory, inflateDataC through a source) and must agree
// with each other. Against zlib: when zlib decodes the stream, we must
// produce the same bytes; when zlib rejects it, we must fail too, except
// for the code sets our format rules accept and zlib does not (HLIT or
// HDIST beyond 29, incomplete distance codes, a code-length code of a
// single one-bit code, a leading repeat code 16): for those zlib's message
// names the header and either outcome is allowed.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/log_base.h"
#include "stream/data_sink.h"
#include "stream/inflate_state2.h"
#include "stream/memory_data_source.h"

namespace {

// Decoded output beyond this is not compared (and refused by our sink).
constexpr size_t kOutputCap = 1 << 20;

class CappedSink : public DataSink {
 public:
  bool putData(const void* p, uint32_t n) override {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    data.insert(data.end(), b, b + n);
    return true;
  }
  bool getSpaceAvailable(uint32_t& n) override {
    n = static_cast<uint32_t>(kOutputCap - data.size());
    return data.size() < kOutputCap;
  }
  std::vector<unsigned char> data;
};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_inflate: %s\n", what);
    std::abort();
  }
}

bool zlibAcceptsLess(const char* msg) {
  static const char* const kMessages[] = {"too many length or distance symbols",
                                          "invalid distances set", "invalid code lengths set",
                                          "invalid bit length repeat"};
  if (msg == nullptr) return false;
  for (const char* m : kMessages) {
    if (std::strcmp(msg, m) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 22)) return 0;

  // zlib
  // Buffers kept between runs: allocating megabytes per input would cost
  // more than the decoding.
  static std::vector<unsigned char> expected;
  static std::vector<unsigned char> buffer(InflateState2::kInputBufferSize);
  expected.resize(kOutputCap + 1);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = expected.data();
  z.avail_out = static_cast<uInt>(expected.size());
  int rc = inflate(&z, Z_FINISH);
  const bool zlibOk = rc == Z_STREAM_END;
  const bool overCap = z.total_out > kOutputCap;
  const bool relaxed = rc == Z_DATA_ERROR && zlibAcceptsLess(z.msg);
  expected.resize(z.total_out);
  inflateEnd(&z);

  // Ours, both ways.
  LogNull log;
  CappedSink sinkB;
  bool okB;
  {
    InflateState2* st = new InflateState2();
    st->setSink(&sinkB);
    okB = st->inflateDataB(data, static_cast<uint32_t>(size), log, false);
    delete st;
  }
  CappedSink sinkC;
  bool okC;
  {
    InflateState2* st = new InflateState2();
    st->setSink(&sinkC);
    MemoryDataSource source;
    source.setData(data, static_cast<uint32_t>(size), false);
    int code = 0, marker = 0;
    uint32_t overrun = 0;
    okC = st->inflateDataC(&source, buffer.data(), nullptr, 0, code, marker, overrun, log, false);
    check(okC == (code == InflateState2::kSuccess), "inflateDataC's result and code disagree");
    delete st;
  }
  check(okB == okC, "inflateDataB and inflateDataC disagree");
  check(sinkB.data == sinkC.data, "inflateDataB and inflateDataC wrote different bytes");

  if (overCap) return 0;
  if (zlibOk) {
    check(okB, "zlib decodes a stream we reject");
    check(sinkB.data == expected, "output differs from zlib's");
  } else if (!relaxed) {
    check(!okB, "we decode a stream zlib rejects");
  }
  return 0;
}
