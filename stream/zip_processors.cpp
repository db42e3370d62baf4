/*
 * Implements the two pass-through stages. Each pump first lets prepare() make the encryption
 * header. It then flushes whatever header bytes the sink will take, and only then moves data: from
 * the attached source through the work buffer (pull), or out of the ring (push). While any header
 * byte is pending, data waits, so the header always precedes the data. Each data byte is observed
 * once and then transformed in place right before putData; header bytes count only in
 * numBytesOut_.
 */
#include "stream/zip_processors.h"

#include "crypto/secure_zero.h"
#include "log/log_base.h"

// ---- PwdHeaderOut ----------------------------------------------------------------------

bool PwdHeaderOut::make(PwdProtect& pwd, const StringBuffer& password, uint32_t crc) {
  LogNull quiet;
  pwd.setPassword(password);
  sent_ = 0;
  // A false result leaves pending() at zero, and ZipCrcProcessor::prepare then returns it, so pump
  // answers -1.
  made_ = pwd.makeHeader(crc, header_, quiet);
  return made_;
}

bool PwdHeaderOut::flush(DataSink& sink, uint64_t& numBytesOut) {
  const uint32_t left = pending();
  if (left == 0) return true;
  uint32_t space = 0;
  // A sink with no room, or a failed query, is not an error: the rest of the header waits for a
  // later pump.
  if (!sink.getSpaceAvailable(space) || space == 0) return true;
  // Example: a 12-byte header and 5 bytes of space send 5 bytes, leaving pending() at 7 for the
  // next flush.
  const uint32_t n = space < left ? space : left;
  if (!sink.putData(header_ + sent_, n)) return false;
  sent_ += n;
  numBytesOut += n;
  return true;
}

void PwdHeaderOut::reset() {
  secureZero(header_, sizeof header_);
  sent_ = 0;
  made_ = false;
}

// ---- ZipPassProcessor -------------------------------------------------------------------

uint64_t ZipPassProcessor::getNumBytesPending() const {
  // waitingLen_ counts only in pull mode.
  return static_cast<uint64_t>(ring_.used()) + (source_ != nullptr ? waitingLen_ : 0) + header_.pending();
}

void ZipPassProcessor::resetCounts() {
  numBytesIn_ = numBytesOut_ = 0;
  waitingStart_ = waitingLen_ = 0;
  header_.reset();
}

int ZipPassProcessor::pump() {
  if (sink_ == nullptr || !prepare()) return -1;
  if (!header_.flush(*sink_, numBytesOut_)) return -1;
  return source_ != nullptr ? pull() : push();
}

bool ZipPassProcessor::passOn(unsigned char* p, uint32_t n) {
  if (n == 0) return true;
  transform(p, n);
  if (!sink_->putData(p, n)) return false;
  numBytesOut_ += n;
  return true;
}

int ZipPassProcessor::pull() {
  bool atEnd = sourceAtEnd();
  // Refills only after the previous chunk has fully left, because waitingStart_ and waitingLen_
  // track a single chunk in workBuffer_.
  if (waitingLen_ == 0 && !atEnd) {
    uint32_t got = 0;
    if (!fillWorkBuffer(got)) return -1;
    atEnd = sourceAtEnd();
    numBytesIn_ += got;
    waitingStart_ = 0;
    waitingLen_ = got;
    // Observed as a whole on arrival, so the CRC sees each byte once even when the sink takes it
    // over several pumps.
    observe(workBuffer_, got);
  }
  if (header_.pending() > 0) return 0;
  if (waitingLen_ > 0) {
    uint32_t space = 0;
    if (sink_->getSpaceAvailable(space) && space > 0) {
      const uint32_t n = space < waitingLen_ ? space : waitingLen_;
      if (!passOn(workBuffer_ + waitingStart_, n)) return -1;
      waitingStart_ += n;
      waitingLen_ -= n;
    }
  }
  // End of input goes to the sink only after the last waiting byte has gone.
  if (waitingLen_ == 0 && atEnd) sink_->setEndOfInput();
  return 0;
}

int ZipPassProcessor::push() {
  if (header_.pending() > 0) return 0;
  uint32_t space = 0;
  // A failed query counts as no room; the empty-ring check below still runs, so end of input can
  // still be signalled.
  if (!sink_->getSpaceAvailable(space)) space = 0;
  const unsigned char* first;
  const unsigned char* second;
  uint32_t firstLen, secondLen;
  ring_.getReadable(first, firstLen, second, secondLen);
  if (firstLen == 0) {
    if (isEndOfInput()) sink_->setEndOfInput();
    return 0;
  }
  // The ring's storage is this processor's own: its bytes are transformed
  // where they lie, and only those about to be consumed.
  const uint32_t n1 = space < firstLen ? space : firstLen;
  observe(first, n1);
  numBytesIn_ += n1;
  if (!passOn(const_cast<unsigned char*>(first), n1)) return -1;
  ring_.consume(n1);
  space -= n1;
  if (space == 0 || secondLen == 0) return 0;
  const uint32_t n2 = space < secondLen ? space : secondLen;
  observe(second, n2);
  numBytesIn_ += n2;
  if (!passOn(const_cast<unsigned char*>(second), n2)) return -1;
  ring_.consume(n2);
  return 0;
}

// ---- ZipDecodeProcessor ------------------------------------------------------------------

ZipDecodeProcessor::ZipDecodeProcessor() = default;
ZipDecodeProcessor::~ZipDecodeProcessor() = default;

void ZipDecodeProcessor::transform(unsigned char* p, uint32_t n) {
  if (decryptor_ != nullptr) decryptor_->decryptBytes(p, n);
}

// ---- ZipCrcProcessor ----------------------------------------------------------------------

ZipCrcProcessor::ZipCrcProcessor() = default;
ZipCrcProcessor::~ZipCrcProcessor() = default;

void ZipCrcProcessor::beginProcessing() {
  resetCounts();
  // When password-protecting, no CRC is computed; getCrc returns knownCrc instead.
  if (!pwdProtect) processorCrc_.reset();
  result_ = 0;
}

void ZipCrcProcessor::endProcessing() {
  if (!pwdProtect) result_ = processorCrc_.getValue();
}

bool ZipCrcProcessor::prepare() {
  // The header is made once per transfer; beginProcessing clears made() through resetCounts.
  if (!encrypting() || header_.made()) return true;
  return header_.make(encryptor_, password, knownCrc);
}

void ZipCrcProcessor::observe(const unsigned char* p, uint32_t n) {
  if (!pwdProtect) processorCrc_.update(p, n);
}

void ZipCrcProcessor::transform(unsigned char* p, uint32_t n) {
  if (encrypting()) encryptor_.encryptBytes(p, n);
}
