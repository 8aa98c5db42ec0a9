// The content of the format catalogue file "Profiles/CFList.dat" once it is
// unscrambled, read into rows and written back.
//
// Content, in order (integers int32 little-endian):
//   1. n1 and n1 bytes: the first header text (at most 64 bytes).  When it
//      contains "Series" it is the series name and n2 and n2 bytes follow:
//      the catalogue tag (at most 16 bytes).  Otherwise the file has the
//      older layout: the first text is the catalogue tag and the series name
//      is empty.
//   2. The record count and the record size (once for all records).
//   3. Each record: 1468 bytes when the size is above 1467, otherwise a
//      legacy record of 1084 bytes (converted on reading); then, for each of
//      the eight choice lists whose length is above 1, that many bytes of
//      list text.
//   4. Only when bytes remain: the pair count and that many 64-byte codec-name
//      pairs.
// Writing produces the same order with the series name ("Series" when it is
// empty), the tag, record size 1468, every row's lists and all pairs.
//
// Reading never trusts the file: a text, count or length that does not fit
// in what remains ends the reading there, and the rows read so far stay.
// Plain C++ without Qt or the scrambler (the fuzz target runs it directly).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FormatRecord.h"

namespace vidora {

inline constexpr size_t SeriesNameSize = 64;
inline constexpr size_t CatalogueTagSize = 16;
// The word whose presence marks the first header text as a series name.
inline constexpr std::string_view SeriesMarker = "Series";

// A catalogue row: its record and its choice list texts.  The list texts are
// what counts: Record.Lists[i].Length mirrors them (a text of one byte or
// none is stored as "no list"), and the address slots stay 0.
struct TFormatRow {
  TFormatRecord Record{};
  std::array<std::string, ChoiceListCount> Lists;

  std::string Name() const { return FieldText(Record.Name); }
  bool IsClass() const { return IsClassRecord(Record); }
};

struct TCatalogueData {
  std::string SeriesName;
  std::string Tag;
  std::vector<TFormatRow> Rows;
  std::vector<TCodecNamePair> CodecPairs;
};

// What reading found besides the data.
struct TCatalogueReadReport {
  bool Complete = true;               // the whole content was read
  bool OlderLayout = false;           // no series name in the file
  bool LegacyRecords = false;         // records were converted from 1084 bytes
  std::vector<std::string> Problems;  // one line per problem, in file order
};

// Reads the unscrambled content into `data` (replacing what it held).
TCatalogueReadReport ReadCatalogue(std::span<const uint8_t> content, TCatalogueData& data);

// The unscrambled content of `data`.
std::vector<uint8_t> WriteCatalogue(const TCatalogueData& data);

// ASCII letter case folded ("MP4" equals "mp4"); other bytes compared as
// they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vidora
