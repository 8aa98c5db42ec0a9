// The entry points the engine binds from each run-time library.
//
// One list per library; this file is the one place to add an entry point.
// A list holds exactly the entry points some code (the tests included) calls:
// every mandatory entry is one more symbol whose absence fails the load.
// Each list takes three macros:
//   F(name)  mandatory function: a missing one fails the library's load
//   O(name)  optional function: left empty (nullptr) when the library lacks it
//   V(name)  data export: a missing one fails the library's load
// The first entry of every FFmpeg list is the library's *_version function, which
// the loader uses for the major-version check right after binding.
//
// The types come from the real headers (see FFApi.h), so every call through a
// bound pointer is type-checked by the compiler.
#pragma once

#define FF_AVUTIL_ENTRIES(F, O, V)                                             \
  F(avutil_version)                                                            \
  F(av_malloc) F(av_mallocz) F(av_free) F(av_freep) F(av_strdup)               \
  F(av_dynarray_add_nofree) F(av_gcd) F(av_reduce) F(av_rescale)               \
  F(av_rescale_q) F(av_find_nearest_q_idx) F(av_d2q) F(av_log)                 \
  F(av_log_default_callback) F(av_log_get_level) F(av_log_set_level)           \
  F(av_log_set_callback) F(av_get_pix_fmt) F(av_get_pix_fmt_name)              \
  F(av_pix_fmt_desc_get) F(av_get_pix_fmt_string)                             \
  F(av_get_sample_fmt_string) F(av_get_sample_fmt) F(av_get_sample_fmt_name)   \
  F(av_get_bytes_per_sample)                                                   \
  F(av_sample_fmt_is_planar) F(av_get_packed_sample_fmt)                       \
  F(av_get_planar_sample_fmt) F(av_samples_alloc) F(av_samples_set_silence)    \
  F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_frame_ref)         \
  F(av_frame_move_ref) F(av_frame_get_buffer) F(av_frame_make_writable)        \
  F(av_frame_clone) F(av_frame_copy) F(av_frame_copy_props)                    \
  F(av_frame_is_writable) F(av_image_get_buffer_size) F(av_image_fill_arrays)  \
  F(av_image_copy) F(av_image_fill_black) F(av_parse_video_size)              \
  F(av_parse_video_rate)                                                       \
  F(av_parse_time) F(av_dict_get) F(av_dict_set) F(av_dict_copy)               \
  F(av_dict_free) F(av_dict_count) F(av_opt_find2) F(av_opt_set)               \
  F(av_opt_set_int) F(av_opt_set_double) F(av_opt_set_q) F(av_opt_set_bin)     \
  F(av_opt_get)                                                                \
  F(av_opt_get_int) F(av_audio_fifo_alloc) F(av_audio_fifo_free)               \
  F(av_audio_fifo_write) F(av_audio_fifo_read) F(av_audio_fifo_size)           \
  F(av_channel_layout_default) F(av_channel_layout_uninit)                     \
  F(av_channel_layout_copy) F(av_channel_layout_compare)                       \
  F(av_channel_layout_from_mask) F(av_gettime_relative)                        \
  F(av_get_picture_type_char) F(av_expr_parse) F(av_expr_free)

#define FF_SWRESAMPLE_ENTRIES(F, O, V)                                         \
  F(swresample_version)                                                        \
  F(swr_alloc_set_opts2) F(swr_init) F(swr_free) F(swr_convert)                \
  F(swr_set_compensation) F(swr_get_out_samples) F(swr_set_matrix)

#define FF_SWSCALE_ENTRIES(F, O, V)                                            \
  F(swscale_version)                                                           \
  F(sws_getContext) F(sws_getCachedContext) F(sws_scale) F(sws_freeContext)    \
  F(sws_isSupportedInput) F(sws_isSupportedOutput) F(sws_alloc_context)        \
  O(sws_scale_frame)

#define FF_AVCODEC_ENTRIES(F, O, V)                                            \
  F(avcodec_version)                                                           \
  F(avcodec_find_decoder) F(avcodec_find_decoder_by_name)                      \
  F(avcodec_find_encoder) F(avcodec_find_encoder_by_name) F(av_codec_iterate)  \
  F(avcodec_alloc_context3) F(avcodec_free_context) F(avcodec_open2)           \
  F(avcodec_get_class) F(avcodec_get_name) F(avcodec_descriptor_get)           \
  F(avcodec_string) F(avcodec_parameters_copy)                                 \
  F(avcodec_parameters_from_context) F(avcodec_parameters_to_context)          \
  F(avcodec_send_packet) F(avcodec_receive_frame) F(avcodec_send_frame)        \
  F(avcodec_receive_packet) F(avcodec_flush_buffers)                           \
  F(avcodec_decode_subtitle2) F(avcodec_encode_subtitle) F(avsubtitle_free)    \
  F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(av_packet_ref)     \
  F(av_packet_move_ref)                                                        \
  F(av_packet_rescale_ts) F(av_new_packet) F(av_packet_get_side_data)          \
  F(av_bsf_get_by_name) F(av_bsf_alloc) F(av_bsf_init) F(av_bsf_send_packet)   \
  F(av_bsf_receive_packet) F(av_bsf_free)

#define FF_AVFORMAT_ENTRIES(F, O, V)                                           \
  F(avformat_version)                                                          \
  F(avformat_alloc_context) F(avformat_free_context) F(avformat_get_class)     \
  F(avformat_open_input) F(avformat_close_input) F(avformat_find_stream_info)  \
  F(av_read_frame) F(av_seek_frame) F(avformat_new_stream)                     \
  F(av_find_best_stream) F(av_read_play) F(av_read_pause)                      \
  F(avformat_seek_file)                                                        \
  F(avformat_alloc_output_context2) F(avformat_write_header)                   \
  F(av_interleaved_write_frame) F(av_write_trailer) F(av_find_input_format)    \
  F(av_guess_format) F(av_guess_codec) F(av_muxer_iterate) F(av_dump_format)   \
  F(av_sdp_create) F(av_filename_number_test) F(av_pkt_dump_log2)              \
  F(av_codec_get_tag) F(av_codec_get_id) F(av_stream_get_codec_timebase)       \
  F(avio_alloc_context) F(avio_context_free) F(avio_open2) F(avio_closep)      \
  F(avio_size) F(avio_seek) F(avio_feof) F(avio_flush) F(avio_write)          \
  F(avio_find_protocol_name) F(avformat_query_codec)

#define FF_AVFILTER_ENTRIES(F, O, V)                                           \
  F(avfilter_version)                                                          \
  F(avfilter_get_by_name) F(avfilter_graph_alloc) F(avfilter_graph_free)       \
  F(avfilter_graph_create_filter) F(avfilter_graph_alloc_filter)               \
  F(avfilter_init_str) F(avfilter_graph_parse_ptr) F(avfilter_graph_config)    \
  F(avfilter_link) F(avfilter_inout_alloc) F(avfilter_inout_free)              \
  F(av_buffersrc_add_frame_flags) F(av_buffersink_get_frame)                   \
  F(av_buffersink_get_time_base) F(av_buffersink_get_w)                        \
  F(av_buffersink_get_h) F(av_buffersink_get_frame_flags)

#define FF_AVDEVICE_ENTRIES(F, O, V)                                           \
  F(avdevice_version)                                                          \
  F(avdevice_register_all)

// The C library keeps its place in the library table (identifier 7, member
// of every set), but nothing calls into it through the loader today.
#define FF_LIBC_ENTRIES(F, O, V)
