// CorePrepareTask: a host's task made by the window's rule (TaskPreparation),
// with the format looked up in a catalogue file the library keeps loaded.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreSession.h"
#include "FormatKeys.h"
#include "OutputFormatList.h"
#include "TaskPreparation.h"

namespace vidora::core {
namespace {

// The last catalogue read, kept while its file stays the same (size and
// modification time), so a host preparing many tasks reads it once.
struct TLoadedCatalogue {
  std::string path;
  off_t size = -1;
  struct timespec modified {};
  std::unique_ptr<TOutputFormatList> list;
  std::vector<TKeyedFormat> formats;
};

TLoadedCatalogue& Loaded() {
  static TLoadedCatalogue loaded;
  return loaded;
}

bool SameFile(const TLoadedCatalogue& loaded, const std::string& path, const struct stat& info) {
  return loaded.list && loaded.path == path && loaded.size == info.st_size &&
         loaded.modified.tv_sec == info.st_mtim.tv_sec &&
         loaded.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The formats of the catalogue at `path`; null with the reason in `error`.
const std::vector<TKeyedFormat>* Formats(const std::string& path, std::string& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": no such catalogue file";
    return nullptr;
  }
  TLoadedCatalogue& loaded = Loaded();
  if (SameFile(loaded, path, info)) return &loaded.formats;
  loaded = TLoadedCatalogue{};
  auto list = std::make_unique<TOutputFormatList>();
  const TCatalogueLoadResult result = list->LoadFile(path);
  // A damaged catalogue keeps the formats read before the damage.
  if (result.Status != TCatalogueStatus::Loaded && result.Status != TCatalogueStatus::Damaged) {
    error = path + ": " + (result.Problems.empty() ? "cannot be read" : result.Problems.front());
    return nullptr;
  }
  loaded.path = path;
  loaded.size = info.st_size;
  loaded.modified = info.st_mtim;
  loaded.list = std::move(list);
  loaded.formats = KeyedFormats(*loaded.list);
  return &loaded.formats;
}

std::string Text(const char* text) { return text ? text : ""; }

}  // namespace
}  // namespace vidora::core

using namespace vidora::core;

bool CorePrepareTask(const char* input, const TCorePreparation* preparation, TTaskRecord* task) {
  return SessionCall("CorePrepareTask", false, [&] {
    if (!Session().HasSession()) return NoSession(false);
    if (!preparation || !task || preparation->Size != sizeof(TCorePreparation))
      return Refuse("CorePrepareTask", "no preparation or task record, or a wrong Size", false);
    std::string error;
    const auto* formats = Formats(Text(preparation->Catalogue), error);
    if (!formats) return Refuse("CorePrepareTask", error.c_str(), false);
    const std::string formatName = Text(preparation->Format);
    const vidora::TKeyedFormat* format = vidora::FindKeyedFormat(*formats, formatName);
    if (!format)
      return Refuse("CorePrepareTask", ("unknown format '" + formatName + "'").c_str(), false);
    vidora::TPreparationSettings settings;
    settings.OutputFolder = Text(preparation->OutputFolder);
    settings.AutoOptimise = preparation->AutoOptimise != 0;
    settings.SubtitleFile = Text(preparation->SubtitleFile);
    settings.SubtitleBesideInput = preparation->NoSubtitleBeside == 0;
    TRecordCopy record(task);
    if (!input) {
      vidora::ApplyPreparation(*record, *format->Row, settings);
      return true;
    }
    vidora::TTaskPreparer preparer(Session());
    return Checked(preparer.Prepare(input, *format->Row, settings, *record) &&
                   preparer.BurnInSubtitle(*record));
  });
}
