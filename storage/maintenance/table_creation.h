// Table creation and the checks of a table's definition. The operations are
// the cursor's (TDataCursor::CreateTable, CheckTableDefinition,
// CheckFieldDescs, CheckIndexDescs, SetFieldDescs, QualifyFieldNames,
// SortRecords and the guards CheckExclusive, CheckWritable, CheckClosed);
// they are defined in table_creation.cpp. The definition rules themselves
// are below, for the restructure to share.
#pragma once

#include <cstdint>
#include <string>

#include "storage/cursor/data_cursor.h"

namespace storage {

// The first character of field and index names: A-Z, a-z, "_" or a byte
// 128 to 254.
bool IsNameStartChar(uint8_t c);

// A field or index name as the checks see it: trimmed and cut to 30 bytes.
std::string NormalizedFieldName(const std::string& name);

constexpr uint16_t kTextIndexKeySize = 68;
constexpr int32_t kMaxTableFields = 1'024;
constexpr uint16_t kMinBlobBlockSize = 64;
constexpr size_t kMaxPasswordLength = 15;

}  // namespace storage
