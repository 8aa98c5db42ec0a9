/*
 * Turns a DVD's IFO tables into per-chapter sector spans and title records. Open opens the
 * libdvdread reader and the video manager IFO. LocateTitle maps a 0-based title to its title set
 * IFO, which TitleSetIfo opens once and caches, and to that title's part-of-title table.
 * ChapterCells expands one chapter into sector spans through its program chain, and TitleCells
 * joins a chapter range. DescribeTitle sums those spans' playback times and fills audio and
 * subtitle entries from the first chapter's program chain and the title set's attributes, while a
 * process-wide level filters what the libdvdread logger callback prints.
 */
#include "DVDDisc.h"

#include <dvdread/ifo_types.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dvddec {

namespace {

// Starts at 1, so only libdvdread errors are printed until SetLogLevel changes it; atomic because
// any thread may set it while another disc is logging.
std::atomic<int> logLevel{1};

// libdvdread chooses its input layer (libdvdcss or plain files) in
// process-wide state on every open: opens are serialised.
std::mutex openMutex;

// Maps libdvdread's severity to the lowest level that prints it: errors need 1, warnings 2,
// anything else 3. At level 2, errors and warnings print and the rest is dropped; each printed
// message gets a prefix and a newline.
void LogToStderr(void*, dvd_logger_level_t level, const char* format, va_list args) {
  int needed = 3;
  if (level == DVD_LOGGER_LEVEL_ERROR) needed = 1;
  else if (level == DVD_LOGGER_LEVEL_WARN) needed = 2;
  if (logLevel.load() < needed) return;
  std::fputs("libdvddec: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

// Passed to every DVDOpen2, so all readers share this one callback; its opaque first argument is
// ignored.
const dvd_logger_cb logger{&LogToStderr};

constexpr int AudioFormatAC3 = 0;
constexpr int AudioFormatMPEG1 = 2;
constexpr int AudioFormatMPEG2 = 3;
constexpr int AudioFormatLPCM = 4;
constexpr int AudioFormatDTS = 6;

// Decodes a packed BCD byte, with the high nibble as tens and the low nibble as units, so 0x25
// gives 25.
int Bcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

double TimeSeconds(const dvd_time_t& time) {
  // The two high bits of frame_u give the frame rate: 1 = 25, 3 = 29.97.
  const int rateCode = time.frame_u >> 6;
  const double fps = rateCode == 1 ? 25.0 : rateCode == 3 ? 30000.0 / 1001.0 : 0.0;
  // The low six bits are the BCD frame count; frame_u 0x45 has rate code 1 and 5 frames, adding
  // 5/25 = 0.2 s. An unknown rate code drops the frames and keeps whole seconds.
  const int frames = Bcd(time.frame_u & 0x3F);
  return Bcd(time.hour) * 3600.0 + Bcd(time.minute) * 60.0 + Bcd(time.second) +
         (fps > 0 ? frames / fps : 0.0);
}

struct LanguageName {
  const char* code;
  const char* name;
};
constexpr LanguageName Languages[] = {
    {"en", "English"},    {"zh", "Chinese"},    {"ja", "Japanese"},  {"ko", "Korean"},
    {"fr", "French"},     {"de", "German"},     {"es", "Spanish"},   {"it", "Italian"},
    {"pt", "Portuguese"}, {"ru", "Russian"},    {"nl", "Dutch"},     {"sv", "Swedish"},
    {"no", "Norwegian"},  {"da", "Danish"},     {"fi", "Finnish"},   {"pl", "Polish"},
    {"cs", "Czech"},      {"hu", "Hungarian"},  {"el", "Greek"},     {"tr", "Turkish"},
    {"ar", "Arabic"},     {"he", "Hebrew"},     {"hi", "Hindi"},     {"th", "Thai"},
    {"vi", "Vietnamese"}, {"id", "Indonesian"}, {"ms", "Malay"},     {"uk", "Ukrainian"},
    {"ro", "Romanian"},   {"bg", "Bulgarian"},  {"hr", "Croatian"},  {"sr", "Serbian"},
    {"sk", "Slovak"},     {"sl", "Slovenian"},  {"is", "Icelandic"}, {"ca", "Catalan"},
    {"et", "Estonian"},   {"lv", "Latvian"},    {"lt", "Lithuanian"}, {"fa", "Persian"},
    {"ta", "Tamil"},      {"la", "Latin"},
};

// The two-letter code of an IFO language field, or "" when it holds none.
std::string LanguageCode(bool present, uint16_t code) {
  // The high byte is the first letter. Only lowercase letters are accepted, so a zero or uppercase
  // field gives an empty code, which LanguageText shows as Unknown.
  const char first = char(code >> 8), second = char(code & 0xFF);
  if (!present || first < 'a' || first > 'z' || second < 'a' || second > 'z') return "";
  return std::string{first, second};
}

std::string LanguageText(const std::string& code) {
  if (code.empty()) return "Unknown";
  for (const LanguageName& language : Languages)
    if (code == language.code) return language.name;
  // Codes missing from the table are shown as the code itself.
  return code;
}

// Null for formats not listed here, which makes DescribeAudio skip the stream.
const char* AudioFormatText(int format) {
  switch (format) {
    case AudioFormatAC3: return "AC3";
    case AudioFormatMPEG1:
    case AudioFormatMPEG2: return "MP2";
    case AudioFormatLPCM: return "LPCM";
    case AudioFormatDTS: return "DTS";
    default: return nullptr;
  }
}

// The MPEG-PS id a physical audio stream carries in the VOB; -1 if unknown.
int AudioStreamId(int format, int physical) {
  switch (format) {
    // AC-3 physical stream 1 gives 0x81 and DTS physical stream 1 gives 0x89; physical is three
    // bits, so each format keeps within its eight ids.
    case AudioFormatAC3: return 0x80 + physical;
    case AudioFormatMPEG1:
    case AudioFormatMPEG2: return 0xC0 + physical;
    case AudioFormatLPCM: return 0xA0 + physical;
    case AudioFormatDTS: return 0x88 + physical;
    default: return -1;
  }
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // Copies at most N-1 characters and always terminates; strncpy also zero-pads the rest, which
  // gives the zero-padded LanguageCode the record expects.
  std::strncpy(field, text.c_str(), N - 1);
  field[N - 1] = '\0';
}

void DescribeAudio(const pgc_t& pgc, const vtsi_mat_t& mat, TDVDTitleInfo* record) {
  // Only streams the title set declares are examined, at most eight, which keeps AudioCount within
  // the Audio array.
  const int known = mat.nr_of_vts_audio_streams;
  for (int i = 0; i < 8 && i < known; ++i) {
    const uint16_t control = pgc.audio_control[i];
    if (!(control & 0x8000)) continue;  // stream not present in this program chain
    const audio_attr_t& attr = mat.vts_audio_attr[i];
    // Bits 8..10 of the control word hold the physical stream number that the PS id is built from.
    const int physical = (control >> 8) & 0x07;
    const int id = AudioStreamId(attr.audio_format, physical);
    const char* format = AudioFormatText(attr.audio_format);
    if (id < 0 || !format) continue;
    // Entries are packed without gaps, so LogicalIndex, not the array position, tells which
    // logical stream an entry describes.
    TDVDAudioStream& entry = record->Audio[record->AudioCount++];
    const std::string code = LanguageCode(attr.lang_type == 1, attr.lang_code);
    entry.LogicalIndex = i;
    entry.Id = id;
    CopyText(entry.LanguageCode, code);
    entry.Format = attr.audio_format;
    // The IFO stores the channel count minus one, so a stored 5 gives 6 channels.
    entry.Channels = attr.channels + 1;
    std::snprintf(entry.Description, sizeof entry.Description, "%s %s %dch",
                  LanguageText(code).c_str(), format, entry.Channels);
  }
}

void DescribeSubtitles(const pgc_t& pgc, const vtsi_mat_t& mat, TDVDTitleInfo* record) {
  // The control word holds one physical stream per display mode; wide
  // pictures use the 16:9 one, 4:3 pictures the 4:3 one.
  const bool wide = mat.vts_video_attr.display_aspect_ratio == 3;
  const int known = mat.nr_of_vts_subp_streams;
  // At most 32, the size of the Subtitles array.
  for (int i = 0; i < 32 && i < known; ++i) {
    const uint32_t control = pgc.subp_control[i];
    if (!(control & 0x80000000u)) continue;
    // Bits 24..28 hold the 4:3 stream and bits 16..20 the wide one; the id is 0x20 plus that
    // number, so physical stream 3 gives 0x23.
    const int physical = int(wide ? (control >> 16) & 0x1F : (control >> 24) & 0x1F);
    const subp_attr_t& attr = mat.vts_subp_attr[i];
    TDVDSubtitleStream& entry = record->Subtitles[record->SubtitleCount++];
    const std::string code = LanguageCode(attr.type == 1, attr.lang_code);
    entry.LogicalIndex = i;
    entry.Id = 0x20 + physical;
    CopyText(entry.LanguageCode, code);
    CopyText(entry.Description, LanguageText(code));
  }
}

}  // namespace

void SetLogLevel(int level) { logLevel.store(level); }
int LogLevel() { return logLevel.load(); }

std::unique_ptr<TDVDDisc> TDVDDisc::Open(const std::string& path) {
  // libdvdread leaks its reader context when the path does not exist.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return nullptr;
  std::unique_ptr<TDVDDisc> disc(new TDVDDisc);
  // The lock is held until return, covering both DVDOpen2 and the manager ifoOpen; each early null
  // return destroys disc, closing the IFO before the reader.
  std::lock_guard lock(openMutex);
  disc->reader_.reset(DVDOpen2(nullptr, &logger, path.c_str()));
  if (!disc->reader_) return nullptr;
  disc->vmg_.reset(ifoOpen(disc->reader_.get(), 0));
  // Both tables are required because TitleCount and LocateTitle dereference them without further
  // checks.
  if (!disc->vmg_ || !disc->vmg_->tt_srpt || !disc->vmg_->vmgi_mat) return nullptr;
  return disc;
}

// Meaningful only on a disc returned by Open, which has checked tt_srpt.
int TDVDDisc::TitleCount() const { return vmg_->tt_srpt->nr_of_srpts; }

ifo_handle_t* TDVDDisc::TitleSetIfo(int titleSet) {
  // A failed set is cached as a null entry, so an unreadable title set is tried only once per
  // disc; map nodes do not move, so returned pointers stay valid for the disc's lifetime.
  auto found = titleSets_.find(titleSet);
  if (found != titleSets_.end()) return found->second.get();
  IfoPtr ifo(ifoOpen(reader_.get(), titleSet));
  // A title set without its tables is as good as unreadable.
  if (ifo && (!ifo->vtsi_mat || !ifo->vts_ptt_srpt || !ifo->vts_pgcit)) ifo.reset();
  return titleSets_.emplace(titleSet, std::move(ifo)).first->second.get();
}

bool TDVDDisc::LocateTitle(int index, TTitleRef* ref) {
  if (index < 0 || index >= TitleCount()) return false;
  const title_info_t& title = vmg_->tt_srpt->title[index];
  // title_set_nr is 1-based and may not exceed the manager's count of title sets.
  if (title.title_set_nr < 1 || title.title_set_nr > vmg_->vmgi_mat->vmg_nr_of_title_sets)
    return false;
  ifo_handle_t* vts = TitleSetIfo(title.title_set_nr);
  if (!vts || title.vts_ttn < 1 || title.vts_ttn > vts->vts_ptt_srpt->nr_of_srpts) return false;
  *ref = {&title, vts, &vts->vts_ptt_srpt->title[title.vts_ttn - 1]};
  // False for a title without chapters, so callers can index ptt[0] after a true result.
  return ref->chapters->nr_of_ptts > 0 && ref->chapters->ptt;
}

bool TDVDDisc::ChapterCells(const TTitleRef& ref, int chapter,
                            std::vector<TCellSpan>* cells) const {
  // chapter is 1-based and already range-checked by TitleCells.
  const ptt_info_t& part = ref.chapters->ptt[chapter - 1];
  const pgcit_t& pgcit = *ref.vts->vts_pgcit;
  if (part.pgcn < 1 || part.pgcn > pgcit.nr_of_pgci_srp) return false;
  const pgc_t* pgc = pgcit.pgci_srp[part.pgcn - 1].pgc;
  if (!pgc || !pgc->program_map || !pgc->cell_playback) return false;
  if (part.pgn < 1 || part.pgn > pgc->nr_of_programs) return false;
  // A program runs from its entry cell to the cell before the next program's.
  const int firstCell = pgc->program_map[part.pgn - 1];
  // program_map holds 1-based entry cells: with three programs entering at cells 1, 4 and 7 of a
  // nine-cell chain, program 2 covers cells 4..6 and program 3 cells 7..9.
  const int lastCell =
      part.pgn < pgc->nr_of_programs ? pgc->program_map[part.pgn] - 1 : pgc->nr_of_cells;
  if (firstCell < 1 || lastCell < firstCell || lastCell > pgc->nr_of_cells) return false;
  // Spans are appended, not replaced, so TitleCells can collect several chapters; after a false
  // result the vector may hold a partial list.
  for (int cell = firstCell; cell <= lastCell; ++cell) {
    const cell_playback_t& playback = pgc->cell_playback[cell - 1];
    // Of an angle block only the first angle plays.
    if (playback.block_type == BLOCK_TYPE_ANGLE_BLOCK &&
        playback.block_mode != BLOCK_MODE_FIRST_CELL)
      continue;
    // A reversed span would make the sector count wrap in BuildSegments, so it fails the chapter.
    if (playback.last_sector < playback.first_sector) return false;
    cells->push_back(
        {playback.first_sector, playback.last_sector, TimeSeconds(playback.playback_time)});
  }
  return true;
}

bool TDVDDisc::TitleCells(int index, int fromChapter, int toChapter,
                          std::vector<TCellSpan>* cells, int* titleSet) {
  TTitleRef ref{};
  if (!LocateTitle(index, &ref)) return false;
  if (fromChapter < 1 || toChapter < fromChapter || toChapter > ref.chapters->nr_of_ptts)
    return false;
  // Cleared once here because ChapterCells only appends.
  cells->clear();
  for (int chapter = fromChapter; chapter <= toChapter; ++chapter)
    if (!ChapterCells(ref, chapter, cells)) return false;
  *titleSet = ref.title->title_set_nr;
  // Also false when every cell was skipped as a later angle and no span remains.
  return !cells->empty();
}

bool TDVDDisc::DescribeTitle(int index, TDVDTitleInfo* record) {
  std::memset(record, 0, sizeof *record);
  TTitleRef ref{};
  if (!LocateTitle(index, &ref)) return false;
  std::vector<TCellSpan> cells;
  int titleSet = 0;
  // Running TitleCells over all chapters checks each chapter's program chain, including chapter
  // 1's pgcn, before the unchecked pgci_srp lookup below uses it.
  if (!TitleCells(index, 1, ref.chapters->nr_of_ptts, &cells, &titleSet)) return false;
  // Length is the sum of the cells' IFO times, with only the first angle of angle blocks counted;
  // cells of 600.0 s and 12.5 s give 612.5.
  for (const TCellSpan& cell : cells) record->Length += cell.seconds;
  record->TitleSet = ref.title->title_set_nr;
  record->TitleInSet = ref.title->vts_ttn;
  record->AngleCount = ref.title->nr_of_angles;
  record->ChapterCount = ref.chapters->nr_of_ptts;
  // Streams as the first chapter's program chain declares them.
  const pgc_t* pgc = ref.vts->vts_pgcit->pgci_srp[ref.chapters->ptt[0].pgcn - 1].pgc;
  DescribeAudio(*pgc, *ref.vts->vtsi_mat, record);
  DescribeSubtitles(*pgc, *ref.vts->vtsi_mat, record);
  return true;
}

DVDFilePtr TDVDDisc::OpenTitleVobs(int titleSet) {
  // Null when libdvdread cannot open the set's VOBs; the file uses reader_, so it must be closed
  // before this disc is destroyed.
  return DVDFilePtr(DVDOpenFile(reader_.get(), titleSet, DVD_READ_TITLE_VOBS));
}

}  // namespace dvddec
