/*
 * Serves one title's chapter range as a single contiguous byte stream. Open resolves the range to
 * cells through TDVDDisc, opens the title set's VOBs, merges adjacent cells into segments that map
 * stream bytes to VOB sectors, and then loads the first and last sectors. Read finds the segment
 * holding the position, loads up to 32 of its sectors into a single cache window and copies from
 * it; Seek only moves the position.
 */
#include "DVDStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dvddec {

namespace {

constexpr int SectorSize = DVD_VIDEO_LB_LEN;  // 2048
constexpr uint32_t CacheSectors = 32;         // 64 KB per read

}  // namespace

std::unique_ptr<TDVDStream> TDVDStream::Open(const vidora::TDVDSource& source) {
  std::unique_ptr<TDVDStream> stream(new TDVDStream);
  // Each stream opens its own disc, so it shares no reader with enumeration or with other streams.
  stream->disc_ = TDVDDisc::Open(source.path);
  if (!stream->disc_) return nullptr;
  std::vector<TCellSpan> cells;
  int titleSet = 0;
  const TDVDTitleSelection& selection = source.selection;
  // Title is 1-based in the source, while TitleCells takes a 0-based index.
  if (!stream->disc_->TitleCells(selection.Title - 1, selection.FromChapter, selection.ToChapter,
                                 &cells, &titleSet))
    return nullptr;
  stream->vobs_ = stream->disc_->OpenTitleVobs(titleSet);
  if (!stream->vobs_) return nullptr;
  if (!stream->BuildSegments(cells, DVDFileSize(stream->vobs_.get()))) return nullptr;
  stream->cache_.resize(size_t(CacheSectors) * SectorSize);
  // Reading both ends catches an image cut short before any demuxer sees it.
  const Segment& first = stream->segments_.front();
  const Segment& last = stream->segments_.back();
  if (!stream->LoadSectors(first, first.firstSector) ||
      !stream->LoadSectors(last, last.firstSector + last.sectorCount - 1))
    return nullptr;
  return stream;
}

bool TDVDStream::BuildSegments(const std::vector<TCellSpan>& cells, int64_t vobSectors) {
  for (const TCellSpan& cell : cells) {
    // DVDFileSize gives the VOB size in sectors, and every cell must lie inside it.
    if (vobSectors <= 0 || int64_t(cell.lastSector) >= vobSectors) return false;
    const uint32_t count = cell.lastSector - cell.firstSector + 1;
    if (!segments_.empty()) {
      Segment& previous = segments_.back();
      // Cells 100..199 and 200..299 become one segment of 200 sectors from sector 100, adding
      // 409600 bytes to size_.
      if (previous.firstSector + previous.sectorCount == cell.firstSector) {
        previous.sectorCount += count;
        size_ += int64_t(count) * SectorSize;
        continue;
      }
    }
    // A new segment starts at the current size_, so startByte values rise strictly and the first
    // is 0.
    segments_.push_back({cell.firstSector, count, size_});
    size_ += int64_t(count) * SectorSize;
  }
  return !segments_.empty();
}

const TDVDStream::Segment& TDVDStream::SegmentAt(int64_t position) const {
  // The last segment whose start is at or before position.
  auto after = std::upper_bound(segments_.begin(), segments_.end(), position,
                                [](int64_t at, const Segment& s) { return at < s.startByte; });
  // Requires a non-empty segments_ and a position of at least 0; the first segment starts at byte
  // 0, so some segment qualifies and prev is valid.
  return *std::prev(after);
}

bool TDVDStream::LoadSectors(const Segment& segment, uint32_t sector) {
  // A sector inside the current window is a hit and reads nothing.
  if (cacheCount_ > 0 && sector >= cacheFirst_ && sector - cacheFirst_ < cacheCount_) return true;
  // Emptied before reading, so a failed read leaves no stale window.
  cacheCount_ = 0;
  // The window never runs past its segment, since the next segment's sectors need not follow on
  // disc; for a segment of 40 sectors at sector 100, sector 130 loads min(32, 10) = 10.
  const uint32_t count =
      std::min(CacheSectors, segment.firstSector + segment.sectorCount - sector);
  const ssize_t read = DVDReadBlocks(vobs_.get(), int(sector), count, cache_.data());
  if (read != ssize_t(count)) return false;
  cacheFirst_ = sector;
  cacheCount_ = count;
  return true;
}

int TDVDStream::Read(uint8_t* buffer, int size) {
  int total = 0;
  // A position at or past size_ reads nothing and returns 0, as does a size of 0.
  while (total < size && position_ < size_) {
    const Segment& segment = SegmentAt(position_);
    const int64_t inSegment = position_ - segment.startByte;
    const uint32_t sector = segment.firstSector + uint32_t(inSegment / SectorSize);
    // An error after some bytes returns the partial count, and the next call then reports -1.
    if (!LoadSectors(segment, sector)) return total > 0 ? total : -1;
    const size_t inCache = size_t(sector - cacheFirst_) * SectorSize + size_t(inSegment % SectorSize);
    // Each pass copies at most to the end of the window, then loops to load the next one.
    const size_t available = size_t(cacheCount_) * SectorSize - inCache;
    const size_t n = std::min(available, size_t(size - total));
    std::memcpy(buffer + total, cache_.data() + inCache, n);
    position_ += int64_t(n);
    total += int(n);
  }
  return total;
}

int64_t TDVDStream::Seek(int64_t offset, int whence) {
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position_; break;
    case SEEK_END: base = size_; break;
    default: return -1;
  }
  // Rejects targets that would overflow int64; base is never negative, so negative offsets cannot
  // underflow.
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  const int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

}  // namespace dvddec
