/*
 * Supplies the base sink's defaults: it refuses data, grants no space and has nothing pending.
 * Aborting is reported only through an attached monitor, and the CRC starts reset at construction.
 */
#include "stream/data_sink.h"

#include "stream/progress_monitor.h"

DataSink::DataSink() { crc_.reset(); }

DataSink::~DataSink() = default;

bool DataSink::putData(const void* data, uint32_t numBytes) { return false; }

uint64_t DataSink::getNumBytesReceived() const { return numReceived_; }

uint64_t DataSink::getNumBytesPending() const { return 0; }

bool DataSink::getSpaceAvailable(uint32_t& numBytes) {
  numBytes = 0;
  return false;
}

bool DataSink::isAborted() const {
  return progressMonitor_ != nullptr && progressMonitor_->aborted();
}
