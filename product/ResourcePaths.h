// Where the shipped pictures live in the resource package, and the product
// series table that maps the catalogue's series name to the window caption,
// the product number and the introduction picture.
//
// Package paths use "\" between components (they are package paths, not file
// system paths).  Class and format icons are named by a short ASCII key,
// which the command-line host also uses to name formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vidora {

// Folder of the task-status and menu pictures.
inline constexpr std::string_view ListAndMenuIconFolder = "\\列表和菜单项图标";
// Folder of the introduction pictures.
inline constexpr std::string_view IntroPictureFolder = "\\主界面软件使用介绍图";
// Folders of the catalogue's class and format icons (32 x 32 PNG).
inline constexpr std::string_view ClassIconFolder = "\\输出格式图标\\分类";
inline constexpr std::string_view FormatIconFolder = "\\输出格式图标\\格式";
// Folder of the application icon in its sizes ("vidora-32.png", ...).
inline constexpr std::string_view AppIconFolder = "\\程序图标";

// Status pictures, by TaskStatus value (0 New ... 7 Failed): the waiting
// picture for New, Waiting, Queued and Started.  Values above 7 give the
// waiting picture too.
std::string StatusIconPath(uint8_t status);
// The five distinct status pictures, in the order the status image list
// loads them after the waiting picture's first use.
inline constexpr std::string_view StatusIconNames[] = {
    "等待转换.png", "暂停转换.png", "转换进行中.png", "转换完成.png", "转换出现错误.png"};
// The menu pictures, in the order of the menu image list.
inline constexpr std::string_view MenuIconNames[] = {"添加文件.png", "DVD盘.png",
                                                      "选择DVD目录.png"};
// The application icon sizes shipped (pixels, square).
inline constexpr int AppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string ListAndMenuIconPath(std::string_view name);
std::string ClassIconPath(std::string_view key);
std::string FormatIconPath(std::string_view key);
std::string AppIconPath(int size);

// The key an icon path names: its last component without the extension
// ("\输出格式图标\格式\mp4-hevc.png" gives "mp4-hevc"); empty for an empty path.
std::string IconKey(std::string_view iconPath);

// One row of the product series table.
struct TSeriesInfo {
  std::string_view SeriesName;     // the catalogue's first header text
  std::string_view Caption;        // window caption and application title
  std::string_view ProductNumber;  // "id" of the help addresses
  std::string_view IntroPicture;   // package path of the introduction picture (BMP)
};

// The series of this product.
const TSeriesInfo& ProductSeries();
// The row of a series name (exact match); null when the table has none.
const TSeriesInfo* FindSeries(std::string_view seriesName);

}  // namespace vidora
