/*
 * Builds package paths for the GUI's pictures by joining a fixed folder and a name with "\", and
 * holds the product series table that ProductSeries and FindSeries read.
 */
#include "ResourcePaths.h"

#include <array>

namespace vidora {
namespace {

// The table has a single row, so ProductSeries always returns it and FindSeries matches only this
// one series name.
constexpr std::array<TSeriesInfo, 1> kSeries = {{
    {"Vidora Video Converter Series", "Vidora 视频转换器", "VD-2101",
     "\\主界面软件使用介绍图\\Vidora视频转换器.bmp"},
}};

// Always puts exactly one "\" between folder and name; the folder constants already start with
// "\", so the result is a path from the package's top folder.
std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '\\';
  path += name;
  return path;
}

}  // namespace

// Statuses 4 to 7 pick pictures 1 to 4 of StatusIconNames; every other value, 0 to 3 and anything
// above 7 alike, falls to the waiting picture at index 0.
std::string StatusIconPath(uint8_t status) {
  switch (status) {
    case 4: return ListAndMenuIconPath(StatusIconNames[1]);
    case 5: return ListAndMenuIconPath(StatusIconNames[2]);
    case 6: return ListAndMenuIconPath(StatusIconNames[3]);
    case 7: return ListAndMenuIconPath(StatusIconNames[4]);
    default: return ListAndMenuIconPath(StatusIconNames[0]);
  }
}

std::string ListAndMenuIconPath(std::string_view name) { return Join(ListAndMenuIconFolder, name); }

std::string ClassIconPath(std::string_view key) {
  return Join(ClassIconFolder, std::string(key) + ".png");
}

std::string FormatIconPath(std::string_view key) {
  return Join(FormatIconFolder, std::string(key) + ".png");
}

std::string AppIconPath(int size) {
  return Join(AppIconFolder, "vidora-" + std::to_string(size) + ".png");
}

// Splits at either "\" or "/"; a dot at index 0 is kept, so ".png" stays whole, and only the last
// dot counts: "\a\b.c.png" gives "b.c".
std::string IconKey(std::string_view iconPath) {
  const size_t slash = iconPath.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? iconPath : iconPath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

const TSeriesInfo& ProductSeries() { return kSeries[0]; }

const TSeriesInfo* FindSeries(std::string_view seriesName) {
  for (const TSeriesInfo& series : kSeries)
    if (series.SeriesName == seriesName) return &series;
  return nullptr;
}

}  // namespace vidora
