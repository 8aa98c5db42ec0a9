// The data files a fresh install ships, as the build made them: the default
// catalogue (complete, up to date with its source, one series row, the
// classes and keys the hosts rely on, stable under the settings panel's
// show-and-write-back) and the resource package (every picture the program
// and the catalogue name, at its size, and nothing else).
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogueIcons.h"
#include "CatalogueText.h"
#include "FileScrambler.h"
#include "OutputFormatList.h"
#include "ResPackage.h"
#include "ResourcePaths.h"
#include "TempDir.h"

namespace vidora {
namespace {

// Build-time path of the generated data; the catalogue and res.pkg are read from there.
const std::string kDataDir = VIDORA_DATA_DIR;

// Returns the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The shipped catalogue, loaded from a copy (loading writes a copy beside
// the file it reads).
class ShippedCatalogue : public ::testing::Test {
 protected:
  // Runs once per suite; loading a copy keeps the written copy out of the build's data folder, and
  // catalogue_ and result_ are shared by every test of the suite.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    test::WriteFileBytes(dir_->File("CFList.dat"), ReadAll(kDataDir + "/Profiles/CFList.dat"));
    catalogue_ = std::make_unique<TOutputFormatList>(dir_->Path());
    result_ = catalogue_->Load();
  }
  // catalogue_ is released before dir_, so the list is gone before its folder is deleted.
  static void TearDownTestSuite() {
    catalogue_.reset();
    dir_.reset();
  }

  // Keeps only format rows, skipping class rows; the pointers stay valid while catalogue_ lives.
  static std::vector<const TFormatRow*> Formats() {
    std::vector<const TFormatRow*> formats;
    for (size_t i = 0; i < catalogue_->RowCount(); ++i)
      if (!catalogue_->Row(i).IsClass()) formats.push_back(&catalogue_->Row(i));
    return formats;
  }

  static std::unique_ptr<test::TempDir> dir_;
  static std::unique_ptr<TOutputFormatList> catalogue_;
  static TCatalogueLoadResult result_;
};

std::unique_ptr<test::TempDir> ShippedCatalogue::dir_;
std::unique_ptr<TOutputFormatList> ShippedCatalogue::catalogue_;
TCatalogueLoadResult ShippedCatalogue::result_;

TEST_F(ShippedCatalogue, LoadsCompletelyAndMatchesItsSource) {
  ASSERT_EQ(result_.Status, TCatalogueStatus::Loaded);
  EXPECT_TRUE(result_.Problems.empty());
  // The text source is compiled afresh; equal Content means the shipped binary was rebuilt after
  // the last edit of the text.
  TOutputFormatList compiled;
  const TCatalogueTextResult source = CompileCatalogueText(
      ReadAll(std::string(VIDORA_SOURCE_DIR) + "/assets/catalogue/CFList.txt"), compiled);
  ASSERT_TRUE(source.Ok);
  EXPECT_EQ(catalogue_->Content(), compiled.Content()) << "the shipped file is up to date";
}

TEST_F(ShippedCatalogue, NamesThisProductsSeriesAndItsIntroductionPicture) {
  const TSeriesInfo* series = FindSeries(catalogue_->SeriesName());
  ASSERT_NE(series, nullptr) << catalogue_->SeriesName();
  EXPECT_EQ(series, &ProductSeries());
  EXPECT_EQ(series->Caption, "Vidora 视频转换器");
  // The catalogue tag checked here is also what the channel matching below searches the channel
  // list for.
  EXPECT_NE(catalogue_->SeriesName().find(SeriesMarker), std::string::npos);
  EXPECT_EQ(catalogue_->CatalogueTag(), "自动");
}

TEST_F(ShippedCatalogue, HasTheClassesAndOneDefaultFormat) {
  for (const char* name : {"视频", "音频", "移动设备", "光盘"}) {
    const TFormatRow* row = catalogue_->FindRow(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_TRUE(row->IsClass()) << name;
  }
  // Counts formats with DefaultFlag 1 and collects each icon key; insert(...).second is false for
  // a key already seen, which flags a duplicate.
  int flagged = 0;
  std::set<std::string> keys;
  for (const TFormatRow* format : Formats()) {
    flagged += format->Record.DefaultFlag == 1;
    EXPECT_NE(catalogue_->FindClass(format->Record.ClassId), nullptr) << format->Name();
    EXPECT_TRUE(keys.insert(IconKey(FieldText(format->Record.IconPath))).second)
        << "key used twice: " << format->Name();
  }
  EXPECT_EQ(flagged, 1);
  ASSERT_NE(catalogue_->DefaultFormat(), nullptr);
  EXPECT_EQ(catalogue_->DefaultFormat()->Name(), "MP4 (H.264/AAC)");
  // vidora-cli's scripts and tests name these keys.
  for (const char* key : {"mp4", "mkv", "avi", "mp3", "flac", "psp", "ipod", "3gp", "wav", "m4a",
                          "aac", "ac3", "webm", "mov", "flv", "wmv", "mpg", "ogg"})
    EXPECT_TRUE(keys.count(key)) << key;
  // A floor on the number of formats, so rows lost from the catalogue are noticed.
  EXPECT_GE(Formats().size(), 33u);
}

// ---------------------------------------------------------------------------
// The settings panel shows a format's block in its lists and writes the
// selection back; without a change by the user the block must come back
// the same (or an equivalent automatic value), or opening the panel and
// pressing OK would change what the format converts to.

std::vector<std::string> Entries(const std::string& list) {
  // Splits on commas and newlines, trims leading whitespace only and drops empty pieces; looping
  // while start <= size keeps the piece after the last separator. Example: " 25,\n 29.97" gives
  // "25" and "29.97".
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = std::min(list.find_first_of(",\n", start), list.size());
    std::string entry = list.substr(start, end - start);
    entry.erase(0, entry.find_first_not_of(" \t\r\n"));
    if (!entry.empty()) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes of UTF-8 text, whose values are
  // negative as plain char.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <typename Number>
std::optional<Number> NumberOf(const std::string& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Index of the first entry equal to text when both are lowered, or -1.
int FindText(const std::vector<std::string>& entries, const std::string& text) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (Lower(entries[i]) == Lower(text)) return int(i);
  return -1;
}

std::string ShortDecimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The block after showing it in the eight lists and writing the choices back.
TFormatParameters ShownAndWritten(const TOutputFormatList& catalogue, const TFormatRow& row) {
  const TFormatParameters& shown = row.Record.Parameters;
  TFormatParameters written = shown;
  // pick returns nothing for an empty list and the first entry when found is -1.
  auto pick = [&](TChoiceList list, int found) -> std::optional<std::string> {
    const std::vector<std::string> entries = Entries(row.Lists[list]);
    if (entries.empty()) return std::nullopt;
    return entries[size_t(found < 0 ? 0 : found)];
  };
  auto list = [&](TChoiceList l) { return Entries(row.Lists[l]); };

  // The codec goes out through its display name and comes back through CodecName; with no list the
  // written codec is "auto".
  const auto video = pick(clVideoCodecs, FindText(list(clVideoCodecs),
                                                 catalogue.CodecDisplayName(FieldText(shown.VideoCodec))));
  SetFieldText(written.VideoCodec, video ? catalogue.CodecName(*video) : "auto");

  const auto rate = pick(clFrameRates, FindText(list(clFrameRates), ShortDecimal(shown.FrameRate)));
  written.FrameRate = rate ? NumberOf<double>(*rate).value_or(0) : 0;

  // A size matches the first entry containing "W*H" anywhere, e.g. "720*480" inside a longer
  // label; the chosen entry is split at its first '*', and a side that does not parse wholly gives
  // 0.
  int sizeAt = -1;
  const std::string size = std::to_string(shown.Width) + "*" + std::to_string(shown.Height);
  for (size_t i = 0; i < list(clFrameSizes).size(); ++i)
    if (sizeAt < 0 && list(clFrameSizes)[i].find(size) != std::string::npos) sizeAt = int(i);
  // An entry without '*' leaves the copied shown size in place.
  if (const auto entry = pick(clFrameSizes, sizeAt); !entry) {
    written.Width = written.Height = 0;
  } else if (const size_t star = entry->find('*'); star != std::string::npos) {
    written.Width = NumberOf<int32_t>(entry->substr(0, star)).value_or(0);
    written.Height = NumberOf<int32_t>(entry->substr(star + 1)).value_or(0);
  }

  const auto videoRate =
      pick(clVideoBitRates, FindText(list(clVideoBitRates), std::to_string(shown.VideoBitRate)));
  // A missing list writes -1, and so does an entry that is not a plain number.
  written.VideoBitRate = videoRate ? NumberOf<int32_t>(*videoRate).value_or(-1) : -1;

  const auto audio = pick(clAudioCodecs, FindText(list(clAudioCodecs), FieldText(shown.AudioCodec)));
  SetFieldText(written.AudioCodec, audio ? *audio : "auto");

  const auto sampleRate =
      pick(clSampleRates, FindText(list(clSampleRates), std::to_string(shown.SampleRate)));
  written.SampleRate = sampleRate ? NumberOf<int32_t>(*sampleRate).value_or(-1) : -1;

  // Channels are written as the index of the matched entry, 0 when none matches: a positive count
  // matches an entry starting with that number, any other count the entry containing the catalogue
  // tag.
  const std::vector<std::string> channels = list(clChannels);
  int channelAt = -1;
  for (size_t i = 0; i < channels.size() && channelAt < 0; ++i) {
    const bool match = shown.Channels > 0
                           ? channels[i].rfind(std::to_string(shown.Channels), 0) == 0
                           : channels[i].find(catalogue.CatalogueTag()) != std::string::npos;
    if (match) channelAt = int(i);
  }
  written.Channels = channels.empty() ? -1 : std::max(channelAt, 0);

  int audioRateAt = -1;
  const std::vector<std::string> audioRates = list(clAudioBitRates);
  for (size_t i = 0; i < audioRates.size() && audioRateAt < 0; ++i)
    if (NumberOf<float>(audioRates[i]) == std::optional<float>(shown.AudioBitRate)) audioRateAt = int(i);
  const auto audioRate = pick(clAudioBitRates, audioRateAt);
  written.AudioBitRate = audioRate ? NumberOf<float>(*audioRate).value_or(-1.0f) : -1.0f;
  return written;
}

TEST_F(ShippedCatalogue, EveryFormatSurvivesTheSettingsPanelUnchanged) {
  for (const TFormatRow* format : Formats()) {
    SCOPED_TRACE(format->Name());
    const TFormatParameters& before = format->Record.Parameters;
    const TFormatParameters after = ShownAndWritten(*catalogue_, *format);
    // Codec names compare after lowering both sides.
    EXPECT_EQ(Lower(FieldText(after.VideoCodec)), Lower(FieldText(before.VideoCodec)));
    EXPECT_EQ(Lower(FieldText(after.AudioCodec)), Lower(FieldText(before.AudioCodec)));
    // Unary + hands EXPECT_EQ a plain value copied from each field instead of a reference to it.
    EXPECT_EQ(+after.FrameRate, +before.FrameRate);
    EXPECT_EQ(+after.Width, +before.Width);
    EXPECT_EQ(+after.Height, +before.Height);
    EXPECT_EQ(+after.VideoBitRate, +before.VideoBitRate);
    EXPECT_EQ(+after.SampleRate, +before.SampleRate);
    EXPECT_EQ(+after.AudioBitRate, +before.AudioBitRate);
    // Without a channel list the panel writes -1, which merges like 0 (the
    // option builder uses channel counts above 0 only).
    EXPECT_EQ(std::max(+after.Channels, 0), +before.Channels);
  }
}

// ---------------------------------------------------------------------------
// The resource package.

class ShippedPackage : public ShippedCatalogue {
 protected:
  // Records a failed load as a test failure yet still returns the image, so the checks that follow
  // run on whatever was loaded.
  static QImage Picture(const TCompressRes& package, const std::string& path) {
    QImage image;
    EXPECT_EQ(LoadPackagePicture(package, path, image), TPictureResult::Loaded) << path;
    return image;
  }
  // Bits per pixel of a bitmap file image (its info header's field).
  static int BitmapDepth(const TCompressRes& package, const std::string& path) {
    std::vector<uint8_t> bytes;
    const std::optional<TResEntryHeader> entry = package.Find(path);
    if (!entry || !package.Extract(*entry, bytes) || bytes.size() < 30 || bytes[0] != 'B' ||
        bytes[1] != 'M')
      return 0;
    return bytes[28] | bytes[29] << 8;
  }
};

TEST_F(ShippedPackage, HoldsEveryPictureAtItsSizeAndNothingElse) {
  // Later entries overwrite earlier ones with the same path; every catalogue row, class rows
  // included, adds its icon path at CatalogueIconSize.
  std::map<std::string, int> expected;  // package path -> square size (0: intro)
  // Status values 0 to 7 give eight icons, each 20 pixels square.
  for (uint8_t status = 0; status <= 7; ++status) expected[StatusIconPath(status)] = 20;
  for (std::string_view name : MenuIconNames) expected[ListAndMenuIconPath(name)] = 16;
  for (int size : AppIconSizes) expected[AppIconPath(size)] = size;
  expected[std::string(ProductSeries().IntroPicture)] = 0;
  for (size_t i = 0; i < catalogue_->RowCount(); ++i)
    expected[FieldText(catalogue_->Row(i).Record.IconPath)] = CatalogueIconSize;

  TCompressRes package;
  ASSERT_TRUE(package.Open(kDataDir + "/res.pkg"));
  std::set<std::string> files;
  for (const TResListing& file : package.Files()) files.insert(file.Path);
  for (const auto& [path, size] : expected) {
    SCOPED_TRACE(path);
    // erase returns 1 for a listed file, striking it off; whatever remains at the end is named
    // neither by the program nor by the catalogue.
    EXPECT_TRUE(files.erase(path)) << "missing from the package";
    const QImage image = Picture(package, path);
    // Size 0 marks the introduction picture, which must be 556 by 300 instead of square.
    if (size == 0) {
      EXPECT_EQ(image.size(), QSize(556, 300));
      EXPECT_EQ(BitmapDepth(package, path), 24) << "a 24-bit bitmap";
      continue;
    }
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_TRUE(image.hasAlphaChannel());
    // For a 16-pixel icon this checks pixel (0,0) and pixel (8,8).
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "transparent corners: nothing boxed";
    EXPECT_EQ(image.pixelColor(size / 2, size / 2).alpha(), 255) << "opaque middle";
  }
  // The message after << is built only when the check fails, so *files.begin() is read only when
  // the set holds an entry.
  EXPECT_TRUE(files.empty()) << "a picture nobody names: " << *files.begin();
}

TEST_F(ShippedPackage, TheDesktopHasTheApplicationIconInEverySize) {
  // Each size must also exist as a PNG in the hicolor icon theme, e.g. size 48 at
  // 48x48/apps/vidora.png, beside one scalable SVG.
  for (int size : AppIconSizes) {
    const std::string path = kDataDir + "/icons/hicolor/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/vidora.png";
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(size, size)) << path;
  }
  EXPECT_FALSE(ReadAll(kDataDir + "/icons/hicolor/scalable/apps/vidora.svg").empty());
}

}  // namespace
}  // namespace vidora
