// One opened DVD source (drive, folder or ISO image) and what its IFO files
// say about titles, chapters, cells and streams.
//
// A TDVDDisc is used by one thread at a time; different discs share nothing
// but the process-wide log level and open lock.
#pragma once

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vidora/DVDPlugInApi.h>

namespace dvddec {

struct DVDReaderClose {
  void operator()(dvd_reader_t* reader) const { DVDClose(reader); }
};
struct IfoClose {
  void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
struct DVDFileClose {
  void operator()(dvd_file_t* file) const { DVDCloseFile(file); }
};
using DVDReaderPtr = std::unique_ptr<dvd_reader_t, DVDReaderClose>;
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoClose>;
using DVDFilePtr = std::unique_ptr<dvd_file_t, DVDFileClose>;

// Which libdvdread messages reach standard error: 0 none, 1 errors,
// 2 warnings too, 3 all.  Process-wide; any thread may set it.
void SetLogLevel(int level);
int LogLevel();

// A run of sectors of a title set's VOB files, played in this order.
struct TCellSpan {
  uint32_t firstSector;  // relative to the title set's first VOB sector
  uint32_t lastSector;   // inclusive
  double seconds;        // playback time the IFO gives the cell
};

class TDVDDisc {
 public:
  // Nullptr when path is no readable DVD (no video manager IFO).
  static std::unique_ptr<TDVDDisc> Open(const std::string& path);

  int TitleCount() const;
  // Fills record (zeroed first) for the 0-based title index.
  bool DescribeTitle(int index, TDVDTitleInfo* record);
  // The cells of chapters fromChapter..toChapter (1-based, inclusive) of the
  // 0-based title, in play order; the first angle of multi-angle blocks only.
  // False when the title or range is out of range or the tables disagree.
  bool TitleCells(int index, int fromChapter, int toChapter, std::vector<TCellSpan>* cells,
                  int* titleSet);
  // The VOB files of a title set, read as one sector space.
  DVDFilePtr OpenTitleVobs(int titleSet);

 private:
  struct TTitleRef {
    const title_info_t* title;
    ifo_handle_t* vts;
    const ttu_t* chapters;  // the title's part-of-title table in its VTS
  };

  TDVDDisc() = default;
  bool LocateTitle(int index, TTitleRef* ref);
  ifo_handle_t* TitleSetIfo(int titleSet);
  bool ChapterCells(const TTitleRef& ref, int chapter, std::vector<TCellSpan>* cells) const;

  DVDReaderPtr reader_;
  // Declared after reader_: IFO handles must close before their reader.
  IfoPtr vmg_;
  std::map<int, IfoPtr> titleSets_;  // opened on demand; null entry = unreadable
};

}  // namespace dvddec
