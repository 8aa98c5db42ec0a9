// Pictures of the resource package as Qt images: one entry as a QImage, and
// the catalogue's class and format icon lists (what the format combos show).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <string_view>

namespace vidora {

class TCompressRes;
class TOutputFormatList;

// Size of the catalogue's icons.
inline constexpr int CatalogueIconSize = 32;

enum class TPictureResult {
  Loaded,
  Missing,     // no such entry: "...查找失败!"
  Unreadable,  // the entry is cut or not a picture: "...获取失败!"
};

// The picture of a package entry (PNG or BMP).  `image` is null unless Loaded.
TPictureResult LoadPackagePicture(const TCompressRes& package, std::string_view path,
                                  QImage& image);

// Clears `icons` and adds one 32 x 32 picture per class row (format row), in
// row order; a missing or unreadable entry adds a transparent picture so that
// positions stay aligned.  Each row's icon index becomes its picture's
// position.
void LoadClassIcons(TOutputFormatList& catalogue, const TCompressRes& package,
                    QList<QImage>& icons);
void LoadFormatIcons(TOutputFormatList& catalogue, const TCompressRes& package,
                     QList<QImage>& icons);

}  // namespace vidora
