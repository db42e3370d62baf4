// The payload container's constants, shared by the reader and the writer.
//
// A payload is: the 8-byte marker, a 6-byte header, an argument table,
// (encrypted payloads only) a verification block, then entries, the last
// of type 0 (end of archive). Integers are little-endian. Each file entry
// carries its bytes as chunks: a size word (bit 31 set: stored; bits 0-30:
// the length that follows, at most kMaxChunkData) and the chunk's data, a
// complete raw DEFLATE stream of its own unless stored; a zero word ends
// the file. What a writer adds to be checked with (a checksum record
// behind each file, the payload's length among the arguments) is in
// payload/integrity_record.h.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;

namespace payload {

// The marker's two words, each composed at run time from two halves so that
// the eight marker bytes never stand in a program image that carries this
// code: the reader searches the whole executable for them.
uint32_t markerLow();   // 0xBF6CD207, bytes 07 D2 6C BF
uint32_t markerHigh();  // 0xAAAB5921, bytes 21 59 AB AA

// How many bytes (1 to 7) at the end of data begin the marker, the most
// that do; 0 when none. A file that ends so was cut inside the marker.
size_t markerPrefixAtEnd(const unsigned char* data, size_t n);

constexpr uint32_t kEntryMarker = 0x6D27E59B;  // bytes 9B E5 27 6D
constexpr uint32_t kHeaderReserved = 1;
constexpr int kMaxArgs = 200;

// Readers ignore an entry of any other type after reading its fields;
// type 3 is the checksum record of payload/integrity_record.h.
enum EntryType : uint8_t {
  kEndOfArchive = 0,
  kDirectory = 1,
  kFile = 2,
};

constexpr uint32_t kStoredBit = 0x80000000u;
// The largest chunk length a reader accepts (its buffer is one byte more).
constexpr uint32_t kMaxChunkData = 2048575;
constexpr uint32_t kChunkBufferSize = 2048576;
constexpr uint32_t kFileAttributeHidden = 0x2;

// Encrypted payloads: the plaintext of the verification block, and the
// largest plaintext whose padded ciphertext still fits in a chunk.
constexpr char kVerifyText[] = "abcd";
constexpr uint32_t kMaxEncryptedChunkData = (kMaxChunkData / 16) * 16 - 1;

// The key-length code of header byte 5 for 128, 192 or 256 bits, and back.
uint8_t keyLengthCode(int keyBits);
int keyBitsOfCode(uint8_t code);

// The payload key of a password (its bytes, no terminator): MD5 of the
// password, then for 192 bits the first 8 bytes and for 256 bits all 16 of
// MD5 of the password followed by "2".
void deriveKey(const void* password, uint32_t n, int keyBits, DataBuffer& key);

}  // namespace payload
