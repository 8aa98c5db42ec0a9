// A read-only byte stream over one title's chapter range: the sectors of its
// cells, in play order, as one MPEG program stream.  One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DVDDisc.h"
#include "DVDSource.h"

namespace dvddec {

class TDVDStream {
 public:
  // Nullptr when the source is no DVD, the title or chapter range does not
  // exist, or the range's first or last sector cannot be read.
  static std::unique_ptr<TDVDStream> Open(const vidora::TDVDSource& source);

  // Byte count, 0 at the end, -1 when a sector cannot be read.
  int Read(uint8_t* buffer, int size);
  // New position or -1 (whence 0/1/2); the position may pass the end.
  int64_t Seek(int64_t offset, int whence);
  int64_t Size() const { return size_; }

 private:
  // Consecutive cells with adjacent sectors are one segment.
  struct Segment {
    uint32_t firstSector;
    uint32_t sectorCount;
    int64_t startByte;  // position of the segment in the stream
  };

  TDVDStream() = default;
  bool BuildSegments(const std::vector<TCellSpan>& cells, int64_t vobSectors);
  const Segment& SegmentAt(int64_t position) const;
  bool LoadSectors(const Segment& segment, uint32_t sector);

  std::unique_ptr<TDVDDisc> disc_;
  DVDFilePtr vobs_;  // declared after disc_: closes before the reader
  std::vector<Segment> segments_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  // Read-ahead of whole sectors; cacheCount_ == 0 means empty.
  std::vector<uint8_t> cache_;
  uint32_t cacheFirst_ = 0;
  uint32_t cacheCount_ = 0;
};

}  // namespace dvddec
