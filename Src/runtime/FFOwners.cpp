/*
 * Defines the deleters behind the owning pointer types. Each one calls the library's own free
 * function through the bound entry point and does nothing while that entry point is null, so an
 * owner destroyed while the library is unbound leaves its object alone. Codec contexts are freed
 * through FreeCodecLocked. NewFilterGraph loads the filter library on first use before allocating.
 */
#include "FFOwners.h"

#include <dlfcn.h>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFLoad.h"

namespace vidora {

void TCodecContextFree::operator()(AVCodecContext* context) const {
  if (!context || !ff::avcodec_free_context) return;
  // av_freep also sets stats_in to null before the context itself is freed under the codec lock.
  ff::av_freep(&context->stats_in);  // the user's by the library's rules
  FreeCodecLocked(&context);
}

void TFrameFree::operator()(AVFrame* frame) const {
  if (ff::av_frame_free) ff::av_frame_free(&frame);
}

void TPacketFree::operator()(AVPacket* packet) const {
  if (ff::av_packet_free) ff::av_packet_free(&packet);
}

void TSwsFree::operator()(SwsContext* context) const {
  if (ff::sws_freeContext) ff::sws_freeContext(context);
}

void TSwrFree::operator()(SwrContext* context) const {
  if (ff::swr_free) ff::swr_free(&context);
}

void TAudioFifoFree::operator()(AVAudioFifo* fifo) const {
  if (ff::av_audio_fifo_free) ff::av_audio_fifo_free(fifo);
}

void TFilterGraphFree::operator()(AVFilterGraph* graph) const {
  if (ff::avfilter_graph_free) ff::avfilter_graph_free(&graph);
}

TFilterGraphPtr NewFilterGraph(std::string& errorText) {
  // On a load failure the loader's reason is already in errorText.
  if (!LoadLibraryOnDemand(libAVFilter, errorText)) return nullptr;
  TFilterGraphPtr graph(ff::avfilter_graph_alloc());
  if (!graph) errorText = "avfilter_graph_alloc failed";
  return graph;
}

void TFilterInOutFree::operator()(AVFilterInOut* list) const {
  if (ff::avfilter_inout_free) ff::avfilter_inout_free(&list);
}

void TBsfFree::operator()(AVBSFContext* context) const {
  if (ff::av_bsf_free) ff::av_bsf_free(&context);
}

void TDictionaryFree::operator()(AVDictionary* dictionary) const {
  if (ff::av_dict_free) ff::av_dict_free(&dictionary);
}

void TExprFree::operator()(AVExpr* expression) const {
  if (ff::av_expr_free) ff::av_expr_free(expression);
}

// The metadata dictionary is freed before the record that holds it.
void TChapterFree::operator()(AVChapter* chapter) const {
  if (!chapter || !ff::av_free) return;
  ff::av_dict_free(&chapter->metadata);
  ff::av_free(chapter);
}

void TSubtitleContentsFree::operator()(AVSubtitle* subtitle) const {
  if (ff::avsubtitle_free) ff::avsubtitle_free(subtitle);
}

void TAvFree::operator()(void* memory) const {
  if (ff::av_free) ff::av_free(memory);
}

void TFormatContextFree::operator()(AVFormatContext* context) const {
  if (ff::avformat_free_context) ff::avformat_free_context(context);
}

void TFileClose::operator()(FILE* file) const {
  if (file) std::fclose(file);
}

void TModuleClose::operator()(void* module) const {
  if (module) dlclose(module);
}

}  // namespace vidora
