/*
 * Turns package entries into Qt images: LoadPackagePicture reads one entry and tells missing from
 * unreadable; the icon loaders give the catalogue an AppendTo callback that appends one picture
 * per call and returns its position.
 */
#include "CatalogueIcons.h"

#include <optional>
#include <vector>

#include "OutputFormatList.h"
#include "ResPackage.h"

namespace vidora {
namespace {

QImage EmptyIcon() {
  QImage empty(CatalogueIconSize, CatalogueIconSize, QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  return empty;
}

// Null or undecodable bytes still yield a transparent placeholder, so every call adds exactly one
// icon.
QImage IconFrom(const std::vector<uint8_t>* bytes) {
  if (!bytes) return EmptyIcon();
  QImage image;
  if (!image.loadFromData(bytes->data(), int(bytes->size()))) return EmptyIcon();
  return image;
}

// The lambda holds icons by reference, so the list must outlive the catalogue's use of the
// callback.
TAddIconPicture AppendTo(QList<QImage>& icons) {
  icons.clear();
  return [&icons](const std::vector<uint8_t>* bytes) {
    icons.append(IconFrom(bytes));
    return int(icons.size()) - 1;
  };
}

}  // namespace

TPictureResult LoadPackagePicture(const TCompressRes& package, std::string_view path,
                                  QImage& image) {
  // Reset first so the image stays null on every failure path.
  image = QImage();
  const std::optional<TResEntryHeader> entry = package.Find(path);
  if (!entry) return TPictureResult::Missing;
  std::vector<uint8_t> bytes;
  if (!package.Extract(*entry, bytes)) return TPictureResult::Unreadable;
  QImage loaded;
  if (!loaded.loadFromData(bytes.data(), int(bytes.size()))) return TPictureResult::Unreadable;
  image = loaded;
  return TPictureResult::Loaded;
}

void LoadClassIcons(TOutputFormatList& catalogue, const TCompressRes& package,
                    QList<QImage>& icons) {
  catalogue.LoadClassIcons(package, AppendTo(icons));
}

void LoadFormatIcons(TOutputFormatList& catalogue, const TCompressRes& package,
                     QList<QImage>& icons) {
  catalogue.LoadFormatIcons(package, AppendTo(icons));
}

}  // namespace vidora
