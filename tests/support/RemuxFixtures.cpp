/*
 * Copies packets without decoding. Each FirstStreamReader opens one input and holds its next
 * packet of stream 0, dropping the packets of other streams. MuxFirstStreams gives the output one
 * stream per reader, with the same codec parameters and time base. It then keeps writing whichever
 * held packet has the earliest decoding time and advances that reader, until every reader has run
 * out.
 */
#include "RemuxFixtures.h"

#include "LibavHelpers.h"
#include "MediaProbe.h"

namespace vidora::test {

namespace {

// The next packet of an input's first stream, or none once it ended.
class FirstStreamReader {
 public:
  explicit FirstStreamReader(const std::string& path)
      : input_(OpenProbed(path)), packet_(av::NewPacket()) {
    Advance();
  }
  const AVStream* Stream() const { return input_->streams[0]; }
  AVPacket* Packet() const { return ended_ ? nullptr : packet_.get(); }
  void Advance() {
    av_packet_unref(packet_.get());
    // End of file and a read error both end the reader in the same way.
    while (av_read_frame(input_.get(), packet_.get()) >= 0) {
      if (packet_->stream_index == 0) return;
      av_packet_unref(packet_.get());
    }
    ended_ = true;
  }

 private:
  InputFile input_;
  av::PacketPtr packet_;
  bool ended_ = false;
};

}  // namespace

void MuxFirstStreams(const std::vector<std::string>& inputs, const std::string& output,
                     const std::string& format) {
  std::vector<FirstStreamReader> readers;
  readers.reserve(inputs.size());
  for (const std::string& input : inputs) readers.emplace_back(input);
  AVFormatContext* made = nullptr;
  av::Check(avformat_alloc_output_context2(&made, nullptr, format.c_str(), output.c_str()),
            "allocating the " + format + " output");
  av::OutputPtr sink(made);
  for (const FirstStreamReader& reader : readers) {
    AVStream* stream = av::Allocated(avformat_new_stream(sink.get(), nullptr), "a stream");
    av::Check(avcodec_parameters_copy(stream->codecpar, reader.Stream()->codecpar),
              "copying the stream parameters");
    // A zero tag lets the muxer pick its own tag for the codec rather than keep the input's.
    stream->codecpar->codec_tag = 0;
    stream->time_base = reader.Stream()->time_base;
  }
  av::Check(avio_open(&sink->pb, output.c_str(), AVIO_FLAG_WRITE), "creating " + output);
  av::Check(avformat_write_header(sink.get(), nullptr), "writing the header of " + output);
  for (;;) {
    // The input whose packet comes first.
    int earliest = -1;
    for (size_t i = 0; i < readers.size(); ++i) {
      const AVPacket* packet = readers[i].Packet();
      if (!packet) continue;
      // The strict comparison keeps the lower index on a tie across time bases: DTS 1000 at 1/1000
      // and 90000 at 1/90000 are both 1.0 s, so the earlier input wins.
      if (earliest < 0 ||
          av_compare_ts(packet->dts, readers[i].Stream()->time_base,
                        readers[size_t(earliest)].Packet()->dts,
                        readers[size_t(earliest)].Stream()->time_base) < 0)
        earliest = int(i);
    }
    if (earliest < 0) break;
    FirstStreamReader& reader = readers[size_t(earliest)];
    AVPacket* packet = reader.Packet();
    packet->stream_index = earliest;
    // Writing the header may change the output stream's time base, so timestamps are rescaled to
    // the one the muxer holds now.
    av_packet_rescale_ts(packet, reader.Stream()->time_base, sink->streams[earliest]->time_base);
    av::Check(av_interleaved_write_frame(sink.get(), packet), "writing a packet");
    reader.Advance();
  }
  av::Check(av_write_trailer(sink.get()), "writing the trailer of " + output);
}

}  // namespace vidora::test
