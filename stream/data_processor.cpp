/*
 * Builds the pipeline's processing stages and a pass-through stage that checksums what flows
 * through it. Each processor gets a numbered name and a ring that the previous stage writes into,
 * because it is also a MemoryDataSink. When a source is set, pump pulls: it reads the source into
 * a work buffer, which is either owned or borrowed, and passes the bytes on as far as the sink has
 * room. Without a source, pump pushes the ring's bytes onward instead. beginProcessing clears the
 * counters and the CRC before the first pump, and endProcessing stores the final CRC for getCrc.
 */
#include "stream/data_processor.h"

#include <new>

#include "stream/data_source.h"

namespace {
// Shared by every processor, so each name gets its own number: the first processor built is
// processor_1, the second processor_2.
int g_processorCounter = 0;
}  // namespace

ZipCryptParams::ZipCryptParams() = default;
ZipCryptParams::~ZipCryptParams() = default;

void ZipCryptParams::copyCryptParams(const ZipCryptParams& other) {
  encryption = other.encryption;
  keyLength = other.keyLength;
  // The password is copied through setSb rather than by assignment.
  password.setSb(other.password);
  pwdProtect = other.pwdProtect;
  knownCrc = other.knownCrc;
}

// ---- DataProcessor -----------------------------------------------------------

DataProcessor::DataProcessor() {
  name_.setString("processor_");
  name_.appendUnsigned(static_cast<uint32_t>(++g_processorCounter));
  ring_.init(kRingSize);
}

DataProcessor::~DataProcessor() = default;

bool DataProcessor::allocWorkBuffer(uint32_t size) {
  // The four extra bytes are slack, and only size is recorded as usable. Any earlier owned buffer
  // is released first. If the allocation fails, the size becomes 0, so fillWorkBuffer refuses to
  // read.
  ownedWorkBuffer_.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size) + 4]);
  workBuffer_ = ownedWorkBuffer_.get();
  workBufferSize_ = workBuffer_ != nullptr ? size : 0;
  return workBuffer_ != nullptr;
}

void DataProcessor::useWorkBuffer(unsigned char* buffer, uint32_t size) {
  // Drops any owned buffer. The borrowed one is only pointed to, so it must stay valid for as long
  // as this processor reads into it.
  ownedWorkBuffer_.reset();
  workBuffer_ = buffer;
  workBufferSize_ = buffer != nullptr ? size : 0;
}

bool DataProcessor::fillWorkBuffer(uint32_t& got) {
  got = 0;
  if (source_ == nullptr || workBuffer_ == nullptr || workBufferSize_ == 0) return false;
  LogNull quiet;
  // The sink side is given a discarding log, so read problems are not reported from here.
  if (source_->getNextChunk(workBuffer_, workBufferSize_, got, quiet)) return true;
  // A false read still counts as success when it brought nothing and the source reports its end.
  return got == 0 && source_->endOfStream();
}

bool DataProcessor::sourceAtEnd() { return source_ == nullptr || source_->endOfStream(); }

// ---- CrcProcessor ---------------------------------------------------------------

CrcProcessor::CrcProcessor() = default;
CrcProcessor::~CrcProcessor() = default;

uint64_t CrcProcessor::getNumBytesPending() const {
  // In pull mode, bytes that were read but not yet passed on count as pending along with the
  // ring's content.
  return static_cast<uint64_t>(ring_.used()) + (source_ != nullptr ? waitingLen_ : 0);
}

void CrcProcessor::beginProcessing() {
  numBytesIn_ = numBytesOut_ = 0;
  waitingStart_ = waitingLen_ = 0;
  processorCrc_.reset();
  result_ = 0;
}

void CrcProcessor::endProcessing() { result_ = processorCrc_.getValue(); }

int CrcProcessor::pump() { return source_ != nullptr ? pull() : push(); }

bool CrcProcessor::passOn(const unsigned char* p, uint32_t n) {
  if (n == 0) return true;
  if (sink_ == nullptr || !sink_->putData(p, n)) return false;
  numBytesOut_ += n;
  return true;
}

int CrcProcessor::pull() {
  bool atEnd = sourceAtEnd();
  // A new chunk is read only once the previous one has gone out completely, because the work
  // buffer is reused for each read.
  if (waitingLen_ == 0 && !atEnd) {
    uint32_t got = 0;
    if (!fillWorkBuffer(got)) return -1;
    // The end is checked again after the read, so a read that reaches the source's end can mark
    // the sink's end in this same pump.
    atEnd = sourceAtEnd();
    numBytesIn_ += got;
    waitingStart_ = 0;
    waitingLen_ = got;
    // The CRC covers bytes as they are read, before the sink takes them.
    processorCrc_.update(workBuffer_, got);
  }
  if (waitingLen_ > 0) {
    uint32_t space = 0;
    // If the sink grants no space, the bytes stay waiting for a later pump, and that is not a
    // failure.
    if (sink_ != nullptr && sink_->getSpaceAvailable(space) && space > 0) {
      const uint32_t n = space < waitingLen_ ? space : waitingLen_;
      if (!passOn(workBuffer_ + waitingStart_, n)) return -1;
      waitingStart_ += n;
      waitingLen_ -= n;
    }
  }
  if (waitingLen_ == 0 && atEnd && sink_ != nullptr) sink_->setEndOfInput();
  return 0;
}

int CrcProcessor::push() {
  uint32_t space = 0;
  if (sink_ == nullptr) return -1;
  // A sink that grants nothing gives n1 = 0 below, so nothing moves and the pump still succeeds.
  if (!sink_->getSpaceAvailable(space)) space = 0;
  const unsigned char* first;
  const unsigned char* second;
  uint32_t firstLen, secondLen;
  ring_.getReadable(first, firstLen, second, secondLen);
  // An empty ring ends the stream only once the upstream stage has marked this processor's end of
  // input.
  if (firstLen == 0) {
    if (isEndOfInput()) sink_->setEndOfInput();
    return 0;
  }
  const uint32_t n1 = space < firstLen ? space : firstLen;
  processorCrc_.update(first, n1);
  numBytesIn_ += n1;
  if (!passOn(first, n1)) return -1;
  ring_.consume(n1);
  space -= n1;
  // The second readable piece follows only when the first was taken whole. For example, with
  // firstLen 300, secondLen 200 and space 400, the pump passes on 300 bytes and then 100.
  if (space == 0 || secondLen == 0) return 0;
  const uint32_t n2 = space < secondLen ? space : secondLen;
  processorCrc_.update(second, n2);
  numBytesIn_ += n2;
  if (!passOn(second, n2)) return -1;
  ring_.consume(n2);
  return 0;
}
