// Rows and hand-made catalogue contents for the catalogue tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogueFile.h"

namespace vidora::test {

// A class row starts from a default TFormatRow. The icon number is stored in the record's Kind
// field.
inline TFormatRow ClassRow(std::string_view name, int32_t classId, int32_t icon = 0) {
  TFormatRow row;
  row.Record.ClassId = classId;
  row.Record.Kind = icon;
  SetFieldText(row.Record.Name, name);
  return row;
}

// Starts from NeutralFormatRecord, so only the name, class, format key and default flag differ
// from neutral values.
inline TFormatRow FormatRow(std::string_view name, int32_t classId, std::string_view key = "mp4",
                            int32_t defaultFlag = 0) {
  TFormatRow row;
  row.Record = NeutralFormatRecord();
  row.Record.ClassId = classId;
  row.Record.DefaultFlag = defaultFlag;
  SetFieldText(row.Record.Name, name);
  SetFieldText(row.Record.Parameters.FormatKey, key);
  return row;
}

// Builds catalogue contents byte by byte, the way a damaged or older file
// may have them.
class TContentBuilder {
 public:
  // Integers are appended in host byte order with no padding between fields.
  TContentBuilder& Int(int32_t value) { return Raw(&value, sizeof value); }
  // Text is a 32-bit length followed by exactly that many bytes, with no terminator added.
  TContentBuilder& Text(std::string_view text) {
    Int(int32_t(text.size()));
    return Raw(text.data(), text.size());
  }
  TContentBuilder& Raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
  }
  // Appends the record's in-memory bytes, padding included, as a raw dump.
  TContentBuilder& Record(const TFormatRecord& record) { return Raw(&record, sizeof record); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vidora::test
