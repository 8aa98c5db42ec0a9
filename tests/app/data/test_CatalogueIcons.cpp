// Pictures of the package as Qt images: a single entry (found, missing, not
// a picture, cut) and the catalogue's icon lists with empty pictures keeping
// the positions of missing icons.
#include "CatalogueIcons.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <vector>

#include "CatalogueTestSupport.h"
#include "OutputFormatList.h"
#include "ResPackage.h"

namespace vidora {
namespace {

// Encodes a single-colour square, 32 pixels by default, as PNG bytes in memory through QBuffer, so
// package entries decode as real pictures.
std::vector<uint8_t> Png(const QColor& colour, int size = 32) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

TCompressRes Package() {
  std::vector<uint8_t> cut = Png(Qt::red);
  // Half a valid PNG: the entry exists but cannot decode, which separates Unreadable from Missing.
  cut.resize(cut.size() / 2);
  TCompressRes package;
  package.OpenBytes(BuildResPackage({{"i", true, {},
                                      {{"red.png", false, Png(Qt::red), {}},
                                       {"blue.png", false, Png(Qt::blue), {}},
                                       {"cut.png", false, cut, {}},
                                       {"text.png", false, {'n', 'o'}, {}}}}}));
  return package;
}

TEST(CatalogueIcons, APackageEntryAsAPicture) {
  const TCompressRes package = Package();
  QImage image;
  EXPECT_EQ(LoadPackagePicture(package, "\\i\\red.png", image), TPictureResult::Loaded);
  EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::red));
  // After Missing the image is null, even though the previous call had loaded red into the same
  // variable.
  EXPECT_EQ(LoadPackagePicture(package, "\\i\\none.png", image), TPictureResult::Missing);
  EXPECT_TRUE(image.isNull());
  EXPECT_EQ(LoadPackagePicture(package, "\\i\\text.png", image), TPictureResult::Unreadable);
  EXPECT_EQ(LoadPackagePicture(package, "\\i\\cut.png", image), TPictureResult::Unreadable);
}

TEST(CatalogueIcons, IconListsKeepTheRowsPositions) {
  TOutputFormatList catalogue;
  catalogue.AppendRow(test::ClassRow("A", 0));
  catalogue.AppendRow(test::ClassRow("B", 1));
  catalogue.AppendRow(test::FormatRow("F1", 0));
  catalogue.AppendRow(test::FormatRow("F2", 0));
  catalogue.AppendRow(test::FormatRow("F3", 1));
  SetFieldText(catalogue.Row(0).Record.IconPath, "\\i\\red.png");
  SetFieldText(catalogue.Row(1).Record.IconPath, "\\i\\cut.png");
  SetFieldText(catalogue.Row(3).Record.IconPath, "\\i\\blue.png");
  SetFieldText(catalogue.Row(4).Record.IconPath, "\\i\\red.png");
  const TCompressRes package = Package();

  QList<QImage> classes = {QImage(8, 8, QImage::Format_RGB32)};  // replaced, not appended to
  LoadClassIcons(catalogue, package, classes);
  // The two class rows give exactly two pictures, and the image placed there beforehand is gone.
  ASSERT_EQ(classes.size(), 2);
  EXPECT_EQ(classes[0].pixelColor(5, 5), QColor(Qt::red));
  // The cut entry still takes its slot, as a transparent CatalogueIconSize square, so later
  // positions do not shift.
  EXPECT_EQ(classes[1].size(), QSize(CatalogueIconSize, CatalogueIconSize));
  EXPECT_EQ(classes[1].pixelColor(5, 5).alpha(), 0) << "an empty picture for the cut entry";
  EXPECT_EQ(+catalogue.Row(1).Record.Kind, 1);

  QList<QImage> formats;
  LoadFormatIcons(catalogue, package, formats);
  ASSERT_EQ(formats.size(), 3);
  // F1 has no icon path yet still holds the first format slot.
  EXPECT_EQ(formats[0].pixelColor(5, 5).alpha(), 0) << "no icon path";
  EXPECT_EQ(formats[1].pixelColor(5, 5), QColor(Qt::blue));
  EXPECT_EQ(formats[2].pixelColor(5, 5), QColor(Qt::red));
  // F3, the third format row, gets icon index 2, its position in formats.
  EXPECT_EQ(+catalogue.Row(4).Record.IconIndex, 2);

  // The combos now show the loaded pictures by position.
  TComboItems items;
  // Class 1 owns only F3, so its single item points at picture 2, within the count of loaded
  // pictures passed in.
  catalogue.FillFormatItems(1, items, int(formats.size()));
  ASSERT_EQ(items.Items.size(), 1u);
  EXPECT_EQ(items.Items[0].ImageIndex, 2);
}

}  // namespace
}  // namespace vidora
