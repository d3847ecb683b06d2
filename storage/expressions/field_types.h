// The engine's field type codes and subtypes, the width of each type's
// value, and the value buffer that conversions work in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace storage {

// One byte in field descriptors, expression nodes and keys.
enum TFieldType : uint8_t {
  kFieldUntyped = 0,     // an untyped NULL constant; carries no value
  kFieldString = 1,      // bytes and a terminating zero; width = size + 1
  kFieldDate = 2,        // int32 day number, 1 January 0001 = 1
  kFieldBlob = 3,        // block reference in a record, whole content in a node
  kFieldBoolean = 4,     // uint16 0 or 1
  kFieldSmallInt = 5,    // int16
  kFieldInteger = 6,     // int32
  kFieldFloat = 7,       // IEEE double
  kFieldBcd = 8,         // the 34-byte BCD record
  kFieldBytes = 9,       // raw bytes of the declared size
  kFieldTime = 10,       // int32 milliseconds since midnight
  kFieldTimeStamp = 11,  // double: day number x 86,400,000 + milliseconds
  kFieldWord = 12,       // uint16
  kFieldType13 = 13,     // 4 bytes, no operations
  kFieldType14 = 14,     // 10 bytes, no operations
  kFieldVarBytes = 15,   // raw bytes of the declared size
  kFieldLargeInt = 18,   // int64
};

// One byte; 0 = none.
enum TFieldSubtype : uint8_t {
  kSubtypeNone = 0,
  kSubtypeMoney = 21,    // float: SQL MONEY
  kSubtypeMemo = 22,     // BLOB holding text
  kSubtypeBinary = 23,   // BLOB
  kSubtypeGraphic = 26,  // BLOB
  kSubtypeAutoInc = 29,  // integer
};

// A BLOB's block reference in a record.
constexpr size_t kBlobReferenceSize = 8;

// Width of a value of the type in a record buffer, node value and key part;
// declaredSize matters for string, bytes and varbytes only. 0 for types
// without a fixed width (untyped and unknown codes).
size_t FieldValueWidth(uint8_t type, size_t declaredSize);

// Every value conversion works in place on one buffer of this size.
constexpr size_t kValueBufferSize = 251;
using TValueBuffer = std::array<uint8_t, kValueBufferSize>;
using TValueSpan = std::span<uint8_t, kValueBufferSize>;

// 0 and 1 stay, any other value becomes 1.
constexpr uint16_t NormalizeBooleanValue(uint16_t value) { return value == 0 ? 0 : 1; }

}  // namespace storage
