/*
 * Compresses a byte stream with a ZeeStream encoder as one pipeline stage. Input comes from a
 * source in pull mode, or from the stage's own ring in push mode. Input bytes are counted and
 * checksummed: CRC-32 unless pwdProtect is set, and also Adler-32 in zlib mode. Each encoder step
 * fills one fixed output buffer. A new step runs only after the previous output has gone out
 * completely, possibly spread over several pumps as the sink grants space. When encrypting, a
 * header is sent first and the output is encrypted as it leaves. beginProcessing must come first,
 * because it creates the encoder and the output buffer.
 */
#include "stream/deflate_processor.h"

#include <new>

#include "stream/data_source.h"

DeflateProcessor::DeflateProcessor(int level, bool computeCrc, bool zlibMode)
    : level_(level), computeCrc_(computeCrc), zlibMode_(zlibMode) {}

DeflateProcessor::~DeflateProcessor() = default;

uint64_t DeflateProcessor::getNumBytesPending() const {
  uint64_t n = ring_.used();
  if (source_ != nullptr && encoder_ != nullptr) n += encoder_->availIn;
  // Compressed bytes the sink has not taken yet still have to go out
  // before the pipeline may stop.
  n += waiting_ - passedOn_;
  n += header_.pending();
  // The extra byte keeps the count above zero until the encoder has finished, so the pipeline
  // cannot stop before the final block is written.
  if (!finished_) ++n;
  return n;
}

void DeflateProcessor::beginProcessing() {
  encoder_.reset(new (std::nothrow) ZeeStream(level_, zlibMode_));
  // An encoder that failed to start is dropped, so every pump then returns -1.
  if (encoder_ != nullptr && !encoder_->ok()) encoder_.reset();
  if (encoder_ != nullptr) encoder_->setLevel(level_);
  // The output buffer is kept across runs and allocated only once.
  if (output_ == nullptr) output_.reset(new (std::nothrow) unsigned char[kOutputBufferSize]);
  if (computeCrc_ && !pwdProtect) processorCrc_.reset();
  numBytesIn_ = numBytesOut_ = 0;
  waiting_ = passedOn_ = 0;
  header_.reset();
  finished_ = false;
  result_ = 0;
  // Adler-32 starts at 1, as the checksum defines.
  adler_ = 1;
}

void DeflateProcessor::endProcessing() {
  if (computeCrc_ && !pwdProtect) result_ = processorCrc_.getValue();
}

int DeflateProcessor::pump() {
  if (encoder_ == nullptr || output_ == nullptr || sink_ == nullptr) return -1;
  return source_ != nullptr ? pull() : push();
}

void DeflateProcessor::account(const unsigned char* data, uint32_t n) {
  numBytesIn_ += n;
  if (computeCrc_ && !pwdProtect) processorCrc_.update(data, n);
  if (zlibMode_) adler_ = zeeAdler32(adler_, data, n);
}

bool DeflateProcessor::runEncoder(bool atEnd) {
  encoder_->nextOut = output_.get();
  // Each step starts with the whole output buffer free. The amount availOut drops by is what the
  // step produced, for example 1200 bytes leaves waiting_ at 1200.
  encoder_->availOut = kOutputBufferSize;
  bool done = false;
  if (!encoder_->deflateStep(atEnd, done)) return false;
  // The stream is finished only when a step given the end reports that it is done.
  if (atEnd && done) finished_ = true;
  waiting_ = kOutputBufferSize - encoder_->availOut;
  passedOn_ = 0;
  return true;
}

bool DeflateProcessor::passOn() {
  if (waiting_ == passedOn_) return true;
  if (encrypting()) {
    // The header is built once and must leave completely before any compressed byte does. While
    // part of it is still pending, the data waits.
    if (!header_.made() && !header_.make(encryptor_, password, knownCrc)) return false;
    if (!header_.flush(*sink_, numBytesOut_)) return false;
    if (header_.pending() > 0) return true;
  }
  uint32_t space = 0;
  if (!sink_->getSpaceAvailable(space) || space == 0) return true;
  const uint32_t left = waiting_ - passedOn_;
  const uint32_t n = space < left ? space : left;
  // Only the n bytes about to be sent are encrypted, so each byte is encrypted exactly once as
  // passedOn_ advances.
  if (encrypting()) encryptor_.encryptBytes(output_.get() + passedOn_, n);
  if (!sink_->putData(output_.get() + passedOn_, n)) return false;
  numBytesOut_ += n;
  passedOn_ += n;
  // Resetting both to zero is what lets pull and push run the next encoder step.
  if (passedOn_ == waiting_) waiting_ = passedOn_ = 0;
  return true;
}

int DeflateProcessor::pull() {
  bool atEnd = sourceAtEnd();
  // New input is read only when the encoder has taken all of the previous chunk, because both
  // share the work buffer.
  if (encoder_->availIn == 0 && !atEnd) {
    uint32_t got = 0;
    if (!fillWorkBuffer(got)) return -1;
    atEnd = sourceAtEnd();
    account(workBuffer_, got);
    encoder_->nextIn = workBuffer_;
    encoder_->availIn = got;
  }
  // A step overwrites the output buffer, so only once it has gone out.
  if (waiting_ == 0 && (encoder_->availIn > 0 || (atEnd && !finished_))) {
    if (!runEncoder(atEnd)) return -1;
  }
  if (!passOn()) return -1;
  // The sink's end is marked only once all output has left, the input is used up and the encoder
  // has finished.
  if (waiting_ == 0 && encoder_->availIn == 0 && atEnd && finished_) sink_->setEndOfInput();
  return 0;
}

int DeflateProcessor::push() {
  const unsigned char* first;
  const unsigned char* second;
  uint32_t firstLen, secondLen;
  ring_.getReadable(first, firstLen, second, secondLen);
  // The end is only the end once the last piece of the ring is offered.
  const bool atEnd = isEndOfInput() && secondLen == 0;
  if (waiting_ == 0 && (firstLen > 0 || (atEnd && !finished_))) {
    // Only the first readable piece is offered. The part after the ring's wrap is taken on a later
    // pump.
    encoder_->nextIn = firstLen > 0 ? first : nullptr;
    encoder_->availIn = firstLen;
    const bool ok = runEncoder(atEnd);
    // For example, if firstLen is 1000 and the encoder leaves availIn at 400, then 600 bytes were
    // taken. Those are checksummed and consumed, and the rest stays in the ring.
    const uint32_t taken = firstLen - encoder_->availIn;
    // The bytes stay in the ring until the encoder has taken them.
    encoder_->nextIn = nullptr;
    encoder_->availIn = 0;
    if (!ok) return -1;
    account(first, taken);
    ring_.consume(taken);
  }
  if (!passOn()) return -1;
  // Uses the ring's remaining content instead of the encoder's input, which was cleared above.
  if (waiting_ == 0 && ring_.used() == 0 && isEndOfInput() && finished_) sink_->setEndOfInput();
  return 0;
}
