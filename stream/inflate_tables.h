// Huffman decode tables of the DEFLATE decoder (InflateState2).
//
// A table is a first level of 2^rootBits entries indexed by the next
// rootBits input bits (in stream order, i.e. the bit-reversed code), plus
// sub-tables for the codes longer than rootBits. One 32-bit entry says all
// the fast loop needs to know about a symbol in one lookup:
//
//   bits  0..7   bits to consume: codeword + extra bits (for a sub-table
//                pointer: rootBits)
//   bits  8..11  codeword length (for a sub-table pointer: its index bits);
//                the extra bits sit just above the codeword
//   bit  12      literal byte          bit 14  sub-table pointer
//   bit  13      end of block          bit 15  invalid code
//   bits 16..31  literal, base length or base distance (for a pointer: the
//                sub-table's first index)
//
// Code sets follow the RFC 1951 canonical rules. What is accepted:
//   - the code-length code and the literal/length code must be complete,
//     where a single code of length 1 counts as complete;
//   - a distance code may be incomplete, but not over-subscribed;
//   - a set whose lengths are all 0 is reported as kEmpty (an error for the
//     first two kinds; for distances every lookup then finds an invalid
//     code).
// Codes that are missing from an incomplete set, literal/length symbols 286
// and 287, and distance symbols 30 and 31 decode as invalid entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inflate_tables {

using Entry = uint32_t;

constexpr Entry kLiteral = 1u << 12;
constexpr Entry kEndOfBlock = 1u << 13;
constexpr Entry kSubtable = 1u << 14;
constexpr Entry kInvalid = 1u << 15;

inline unsigned entryTotalBits(Entry e) { return e & 0xFF; }
inline unsigned entryCodeBits(Entry e) { return (e >> 8) & 0xF; }
inline unsigned entryValue(Entry e) { return e >> 16; }

enum class CodeKind { kCodeLength, kLitLen, kDistance };

constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kMaxCodeBits = 15;

constexpr unsigned kNumCodeLengthSymbols = 19;
constexpr unsigned kMaxLitLenSymbols = 288;
constexpr unsigned kMaxDistanceSymbols = 32;

// Table sizes that no accepted code set can exceed: every sub-table holds
// at least one code longer than rootBits and spans at most
// 2^(15 - rootBits) entries. (Incomplete distance sets rule out the tighter
// bounds that hold for complete codes.)
constexpr size_t kCodeLengthTableSize = size_t{1} << kCodeLengthRootBits;
constexpr size_t kLitLenTableSize =
    (size_t{1} << kLitLenRootBits) +
    kMaxLitLenSymbols * (size_t{1} << (kMaxCodeBits - kLitLenRootBits));
constexpr size_t kDistanceTableSize =
    (size_t{1} << kDistanceRootBits) +
    kMaxDistanceSymbols * (size_t{1} << (kMaxCodeBits - kDistanceRootBits));

enum class BuildResult {
  kComplete,        // every code used (or a single one-bit code)
  kIncomplete,      // codes missing
  kOversubscribed,  // more codes than the lengths allow
  kEmpty,           // all lengths 0
  kTableOverflow,   // the bound above was wrong: an internal error
};

// Builds the table of a code set of n symbols (n within the kind's maximum)
// from their code lengths (0..15; 0 = unused) into table, which holds the
// kind's table size. On every result but kOversubscribed and kTableOverflow
// the table is usable: unused slots hold invalid entries.
BuildResult buildDecodeTable(const uint8_t* lengths, unsigned n, CodeKind kind, Entry* table);

// The fixed code of RFC 1951 section 3.2.6, built on first use and shared
// (read-only) by every decoder.
struct FixedTables {
  Entry litLen[size_t{1} << kLitLenRootBits];      // codes of 7 to 9 bits: no sub-tables
  Entry distance[size_t{1} << kDistanceRootBits];  // 30 codes of 5 bits: no sub-tables
};
const FixedTables& fixedTables();

}  // namespace inflate_tables
