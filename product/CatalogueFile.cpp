/*
 * Reads and writes the catalogue file. The file holds a length-prefixed series name and tag (or,
 * in the older layout, the tag alone), then a record count and record size. Each fixed-size format
 * record is followed by the bytes of its choice lists longer than one byte, and an optional list
 * of codec-name pairs ends the file. TCatalogueReader walks this through TContentReader, which
 * refuses any read past the end, and stops at the first problem, recording it in the report while
 * keeping the rows read so far. WriteCatalogue emits the newer layout through TContentWriter, so
 * an older file that is read and written comes back in the current record layout.
 */
#include "CatalogueFile.h"

#include <cstring>
#include <optional>

namespace vidora {
namespace {

// Reads the content front to back; every read checks what remains.
class TContentReader {
 public:
  explicit TContentReader(std::span<const uint8_t> content) : content_(content) {}

  size_t Remaining() const { return content_.size() - position_; }

  // Integers are copied in the host's byte order; memcpy avoids an unaligned read.
  std::optional<int32_t> Int() {
    if (Remaining() < sizeof(int32_t)) return std::nullopt;
    int32_t value;
    std::memcpy(&value, content_.data() + position_, sizeof value);
    position_ += sizeof value;
    return value;
  }

  std::optional<std::span<const uint8_t>> Bytes(size_t count) {
    if (Remaining() < count) return std::nullopt;
    const std::span<const uint8_t> bytes = content_.subspan(position_, count);
    position_ += count;
    return bytes;
  }

 private:
  std::span<const uint8_t> content_;
  size_t position_ = 0;
};

class TContentWriter {
 public:
  void Int(int32_t value) { Append(&value, sizeof value); }
  void Text(std::string_view text) {
    // The length goes first and no terminator follows; HeaderText reads this pair back.
    Int(int32_t(text.size()));
    Append(text.data(), text.size());
  }
  void Append(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    content_.insert(content_.end(), bytes, bytes + size);
  }
  std::vector<uint8_t> Take() { return std::move(content_); }

 private:
  std::vector<uint8_t> content_;
};

// Text bytes up to the first NUL (a writer may have stored a terminator).
std::string TextOf(std::span<const uint8_t> bytes) {
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  // strnlen never reads past the span, so a text with no NUL keeps all its bytes.
  return std::string(text, strnlen(text, bytes.size()));
}

// Cut to at most maxBytes at a UTF-8 character boundary.
std::string_view Cut(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t length = maxBytes;
  while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The stored length of a row's list: the text's length when it is a list,
// otherwise the record's own "no list" value (0 or 1), so that a file read
// and written again keeps its bytes.
int32_t StoredListLength(const TFormatRow& row, size_t list) {
  // Only texts longer than one byte are stored as lists, matching the reader, which reads list
  // bytes only for lengths above 1.
  if (row.Lists[list].size() > 1) return int32_t(row.Lists[list].size());
  const int32_t recorded = row.Record.Lists[list].Length;
  return recorded == 1 ? 1 : 0;
}

class TCatalogueReader {
 public:
  TCatalogueReader(std::span<const uint8_t> content, TCatalogueData& data)
      : reader_(content), data_(data) {}

  TCatalogueReadReport Read() {
    // data is cleared first, so a failed read leaves only what was parsed before the problem.
    data_ = TCatalogueData{};
    // Each part is read only when the one before it succeeded.
    if (ReadHeader() && ReadRecords()) ReadCodecPairs();
    return report_;
  }

 private:
  bool Stop(std::string problem) {
    report_.Complete = false;
    report_.Problems.push_back(std::move(problem));
    return false;
  }

  std::optional<std::string> HeaderText(const char* what, size_t maxBytes) {
    const std::optional<int32_t> length = reader_.Int();
    if (!length) {
      Stop(std::string("the file ends before the ") + what);
      return std::nullopt;
    }
    // A negative or oversize length stops the read before any bytes are taken.
    if (*length < 0 || size_t(*length) > maxBytes) {
      Stop(std::string("the ") + what + " is " + std::to_string(*length) +
           " bytes long; at most " + std::to_string(maxBytes) + " are accepted");
      return std::nullopt;
    }
    const auto bytes = reader_.Bytes(size_t(*length));
    if (!bytes) {
      Stop(std::string("the file ends inside the ") + what);
      return std::nullopt;
    }
    return TextOf(*bytes);
  }

  bool ReadHeader() {
    const std::optional<std::string> first = HeaderText("first header text", SeriesNameSize);
    if (!first) return false;
    // A first text holding the marker is a series name, and a tag follows. Otherwise the file has
    // the older layout and this text is the tag itself, so it is held to the tag's limit even
    // though it was read under the series name's.
    if (first->find(SeriesMarker) != std::string::npos) {
      data_.SeriesName = *first;
      const std::optional<std::string> tag = HeaderText("catalogue tag", CatalogueTagSize);
      if (!tag) return false;
      data_.Tag = *tag;
      return true;
    }
    report_.OlderLayout = true;
    if (first->size() > CatalogueTagSize)
      return Stop("the catalogue tag of the older layout is " + std::to_string(first->size()) +
                  " bytes long; at most 16 are accepted");
    data_.Tag = *first;
    return true;
  }

  bool ReadRecords() {
    const std::optional<int32_t> count = reader_.Int();
    const std::optional<int32_t> size = reader_.Int();
    if (!count || !size) return Stop("the file ends before the record count and size");
    if (*size > int32_t(FormatRecordSize))
      return Stop("record size " + std::to_string(*size) + " is not accepted (at most 1468)");
    if (*count < 0) return Stop("negative record count " + std::to_string(*count));
    // Any stated size below the current one is read as legacy records of LegacyFormatRecordSize
    // bytes each.
    report_.LegacyRecords = *size <= int32_t(FormatRecordSize) - 1;
    for (int32_t index = 0; index < *count; ++index) {
      if (!ReadRow(index)) return false;
    }
    return true;
  }

  bool ReadRow(int32_t index) {
    TFormatRow row;
    const std::string where = "record " + std::to_string(index + 1);
    if (report_.LegacyRecords) {
      const auto bytes = reader_.Bytes(LegacyFormatRecordSize);
      if (!bytes) return Stop("the file ends inside " + where);
      row.Record = ConvertLegacyRecord(bytes->first<LegacyFormatRecordSize>());
    } else {
      const auto bytes = reader_.Bytes(FormatRecordSize);
      if (!bytes) return Stop("the file ends inside " + where);
      std::memcpy(&row.Record, bytes->data(), FormatRecordSize);
    }
    for (size_t list = 0; list < ChoiceListCount; ++list) {
      TChoiceListSlot& slot = row.Record.Lists[list];
      slot.Address = 0;  // the writer's memory address; meaningless here
      if (slot.Length <= 1) {
        // A negative length is cleared, so the writer stores no list for it.
        if (slot.Length < 0) slot.Length = 0;
        continue;
      }
      const auto bytes = reader_.Bytes(size_t(slot.Length));
      if (!bytes)
        return Stop("choice list " + std::to_string(list + 1) + " of " + where + " claims " +
                    std::to_string(slot.Length) + " bytes; the file ends before");
      row.Lists[list].assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    data_.Rows.push_back(std::move(row));
    return true;
  }

  void ReadCodecPairs() {
    // A file ending after the records has no pair section, which is not a problem.
    if (reader_.Remaining() == 0) return;
    const std::optional<int32_t> count = reader_.Int();
    if (!count) {
      Stop("the file ends inside the codec-name pair count");
      return;
    }
    if (*count < 0) {
      Stop("negative codec-name pair count " + std::to_string(*count));
      return;
    }
    for (int32_t index = 0; index < *count; ++index) {
      const auto bytes = reader_.Bytes(CodecNamePairSize);
      if (!bytes) {
        Stop("the file ends inside codec-name pair " + std::to_string(index + 1));
        return;
      }
      TCodecNamePair pair;
      std::memcpy(&pair, bytes->data(), sizeof pair);
      // Exact repeats are dropped; a pair reusing a display name with another codec name is kept.
      if (!IsRepeatedPair(pair)) data_.CodecPairs.push_back(pair);
    }
  }

  // True when the first pair with the same display name (letter case
  // ignored) has exactly the same codec name.
  bool IsRepeatedPair(const TCodecNamePair& pair) const {
    const std::string display = FieldText(pair.DisplayName);
    for (const TCodecNamePair& known : data_.CodecPairs) {
      // Only the first pair with a matching display name is checked.
      if (EqualsIgnoringCase(FieldText(known.DisplayName), display))
        return FieldText(known.CodecName) == FieldText(pair.CodecName);
    }
    return false;
  }

  TContentReader reader_;
  TCatalogueData& data_;
  TCatalogueReadReport report_;
};

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only ASCII letters are folded; other bytes must match exactly.
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

TCatalogueReadReport ReadCatalogue(std::span<const uint8_t> content, TCatalogueData& data) {
  return TCatalogueReader(content, data).Read();
}

std::vector<uint8_t> WriteCatalogue(const TCatalogueData& data) {
  TContentWriter writer;
  // An empty series name is written as the marker, so the file reads back as the newer layout.
  const std::string_view series = data.SeriesName.empty() ? SeriesMarker : data.SeriesName;
  writer.Text(Cut(series, SeriesNameSize));
  writer.Text(Cut(data.Tag, CatalogueTagSize));
  writer.Int(int32_t(data.Rows.size()));
  writer.Int(int32_t(FormatRecordSize));
  for (const TFormatRow& row : data.Rows) {
    TFormatRecord record = row.Record;
    for (size_t list = 0; list < ChoiceListCount; ++list) {
      record.Lists[list].Length = StoredListLength(row, list);
      // The address is zeroed as on reading, so equal data writes equal bytes.
      record.Lists[list].Address = 0;
    }
    writer.Append(&record, sizeof record);
    for (size_t list = 0; list < ChoiceListCount; ++list)
      if (row.Lists[list].size() > 1) writer.Append(row.Lists[list].data(), row.Lists[list].size());
  }
  // The pair count is always written, even when it is zero, so the section is present when the
  // file is read back.
  writer.Int(int32_t(data.CodecPairs.size()));
  for (const TCodecNamePair& pair : data.CodecPairs) writer.Append(&pair, sizeof pair);
  return writer.Take();
}

}  // namespace vidora
