/*
 * Maps a field type code to the bytes its value occupies, using the declared size just for
 * strings, bytes and varbytes.
 */
#include "storage/expressions/field_types.h"

#include "platform/bcd.h"

namespace storage {

size_t FieldValueWidth(uint8_t type, size_t declaredSize) {
  switch (type) {
    // The extra byte is the terminating zero: a declared size of 20 takes 21 bytes.
    case kFieldString: return declaredSize + 1;
    case kFieldBytes:
    case kFieldVarBytes: return declaredSize;
    case kFieldBlob: return kBlobReferenceSize;
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldWord: return 2;
    case kFieldDate:
    case kFieldInteger:
    case kFieldTime:
    case kFieldType13: return 4;
    case kFieldFloat:
    case kFieldTimeStamp:
    case kFieldLargeInt: return 8;
    case kFieldBcd: return platform::TBcd::kSize;
    case kFieldType14: return 10;
    default: return 0;
  }
}

}  // namespace storage
