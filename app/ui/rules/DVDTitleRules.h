// The rules of the DVD title window (Tfrm_AddDVDRipper) without a widget:
// the title items read from the DVD plug-in, the texts of their rows and
// editors, the snapping of the chapter editors, and the DVD task built from
// the ticked titles.
//
// Titles come from an IDVDTitleSource: in the program the engine session
// (TSessionDVDTitleSource), in tests a fake that can fail a title.  They
// arrive as the door's records (DVDTitles.h), whose counts the engine has
// already cut to what the plug-in's record can hold.
//
// Plain C++: no Qt.  Main thread only (the plug-in's title listing is).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DVDTitles.h"
#include "EngineSession.h"
#include "TaskRecord.h"

namespace vidora {

// What the DVD title window needs from the engine.
class IDVDTitleSource {
 public:
  virtual ~IDVDTitleSource() = default;
  virtual bool LoadDVDPlugin(const std::string& folder, const std::string& initText) = 0;
  // The number of titles at path; 0 or less when there is none.
  virtual int32_t EnumDVDTitles(const std::string& path) = 0;
  virtual bool GetDVDTitle(int32_t index, TDVDTitle& title) = 0;
  // One task reading the source strings in turn; its index or a negative value.
  virtual int32_t AddDVDRipperTask(TTaskRecord& task, const std::vector<std::string>& sources) = 0;
  // Why the last call failed.
  virtual std::string LastError() const = 0;
};

// The engine session's DVD functions.
class TSessionDVDTitleSource final : public IDVDTitleSource {
 public:
  explicit TSessionDVDTitleSource(TEngineSession& session) : session_(session) {}
  bool LoadDVDPlugin(const std::string& folder, const std::string& initText) override;
  int32_t EnumDVDTitles(const std::string& path) override;
  bool GetDVDTitle(int32_t index, TDVDTitle& title) override;
  int32_t AddDVDRipperTask(TTaskRecord& task, const std::vector<std::string>& sources) override;
  std::string LastError() const override;

 private:
  TEngineSession& session_;
};

// The text the program initialises the plug-in with: libdvdread reports
// errors only.
inline constexpr const char* DVDPluginInitText = "LogLevel=1";
// SourceFile of a DVD task.
inline constexpr const char* DVDTaskSourceName = "[DVD源]";
// A DVD-Video disc holds at most 99 titles; a larger count from the plug-in
// is cut to it.
inline constexpr int32_t MaxDVDTitles = 99;

// One title of the source: its description and the choices
// (TDVDTitleChoice, DVDTitles.h).
struct TDVDTitleItem {
  TDVDTitle Info;
  TDVDTitleChoice Choice;

  int AudioCount() const;
  int SubtitleCount() const;
  int ChapterCount() const;
  // Identifier and description of a stream entry (0 .. count - 1).
  int32_t AudioId(int stream) const;
  int32_t SubtitleId(int stream) const;
  std::string AudioDescription(int stream) const;
  std::string SubtitleDescription(int stream) const;

  // The row's cells: "#<index>", the length with two decimals, the chapter count.
  std::string CaptionText() const;
  std::string LengthText() const;
  std::string ChapterCountText() const;
  // The editors' lines, "<description>[0x<id>]" per stream.
  std::vector<std::string> AudioLines() const;
  std::vector<std::string> SubtitleLines() const;
  // The line showing the chosen stream: the first whose identifier matches,
  // else 0; -1 when the title has no such stream.
  int AudioLine() const;
  int SubtitleLine() const;

  // UpdateSubmitValue.  A first chapter after the last chapter (or outside
  // 1..chapter count) is refused and the editor goes back to the kept first
  // chapter; a last chapter before the first likewise.  Each returns the
  // value the editor shows afterwards.
  int32_t SubmitFirstChapter(int32_t value);
  int32_t SubmitLastChapter(int32_t value);
  // The stream of the chosen line; a line out of range changes nothing.
  void SubmitAudioLine(int line);
  void SubmitSubtitleLine(int line);
  void SubmitDeinterlace(bool ticked) { Choice.Deinterlace = ticked ? -1 : 0; }

  // The "opendvd:" source string of this title at path.
  std::string SourceString(const std::string& path) const;
};

// The titles of one DVD source.
class TDVDTitleList {
 public:
  // Forgets the previous titles, remembers path and reads its titles: a
  // title the plug-in cannot describe, or one without chapters (nothing to
  // convert), gets no item.  Returns the number of items.
  size_t Load(IDVDTitleSource& source, const std::string& path);
  void Clear();

  const std::string& SourcePath() const { return path_; }
  size_t Count() const { return items_.size(); }
  TDVDTitleItem& Item(size_t index) { return items_.at(index); }
  const TDVDTitleItem& Item(size_t index) const { return items_.at(index); }

  // The source strings of the given items, in the order given.
  std::vector<std::string> SourceStrings(const std::vector<size_t>& items) const;
  // Hands one task for the given (ticked) items to the engine: SourceFile
  // becomes "[DVD源]" and TaskKind Dvd.  -1 when no item is given (the
  // record is left alone); otherwise the engine's result.
  int32_t AddDVDTask(IDVDTitleSource& source, TTaskRecord& task,
                     const std::vector<size_t>& items) const;

 private:
  std::string path_;
  std::vector<TDVDTitleItem> items_;
};

}  // namespace vidora
