// The entry points the engine binds from each run-time library.
//
// One list per library; this file is the one place to add an entry point.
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
  F(av_malloc) F(av_mallocz) F(av_realloc) F(av_realloc_array) F(av_free)      \
  F(av_freep) F(av_strdup) F(av_strlcpy) F(av_strstart) F(av_dynarray_add_nofree) \
  F(av_gcd) F(av_reduce) F(av_rescale) F(av_rescale_rnd) F(av_rescale_q)       \
  F(av_rescale_q_rnd) F(av_compare_ts) F(av_find_nearest_q_idx) F(av_d2q)      \
  F(av_mul_q) F(av_div_q) F(av_add_q) F(av_sub_q)                              \
  F(av_log) F(av_vlog) F(av_log_default_callback) F(av_log_get_level)          \
  F(av_log_set_level) F(av_log_set_callback) F(av_default_item_name)           \
  F(av_strerror)                                                               \
  F(av_get_pix_fmt) F(av_get_pix_fmt_name) F(av_pix_fmt_desc_get)              \
  F(av_get_pix_fmt_string) F(av_get_sample_fmt_string)                         \
  F(av_pix_fmt_count_planes) F(av_get_bits_per_pixel)                          \
  F(av_get_sample_fmt) F(av_get_sample_fmt_name) F(av_get_bytes_per_sample)    \
  F(av_sample_fmt_is_planar) F(av_get_packed_sample_fmt)                       \
  F(av_get_planar_sample_fmt)                                                  \
  F(av_samples_get_buffer_size) F(av_samples_alloc) F(av_samples_copy)         \
  F(av_samples_set_silence)                                                    \
  F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_frame_ref)         \
  F(av_frame_move_ref) F(av_frame_get_buffer) F(av_frame_make_writable)        \
  F(av_frame_clone) F(av_frame_copy) F(av_frame_copy_props)                    \
  F(av_frame_is_writable)                                                      \
  F(av_image_get_buffer_size) F(av_image_fill_arrays) F(av_image_copy)         \
  F(av_image_alloc) F(av_image_fill_linesizes) F(av_image_check_size)          \
  F(av_parse_video_size) F(av_parse_video_rate) F(av_parse_time)               \
  F(av_dict_get) F(av_dict_set) F(av_dict_set_int) F(av_dict_copy)            \
  F(av_dict_free) F(av_dict_count)                                             \
  F(av_opt_find) F(av_opt_find2) F(av_opt_next) F(av_opt_set) F(av_opt_set_int) \
  F(av_opt_set_double) F(av_opt_set_q) F(av_opt_set_bin) F(av_opt_get)         \
  F(av_opt_get_int) F(av_opt_set_dict) F(av_opt_set_dict2)                     \
  F(av_opt_set_defaults) F(av_opt_child_class_iterate) F(av_opt_child_next)    \
  F(av_int_list_length_for_size)                                               \
  F(av_audio_fifo_alloc) F(av_audio_fifo_free) F(av_audio_fifo_write)          \
  F(av_audio_fifo_read) F(av_audio_fifo_size) F(av_audio_fifo_drain)          \
  F(av_audio_fifo_realloc)                                                     \
  F(av_fifo_alloc2) F(av_fifo_freep2) F(av_fifo_write) F(av_fifo_read)        \
  F(av_fifo_can_read) F(av_fifo_can_write) F(av_fifo_grow2) F(av_fifo_reset2)  \
  F(av_channel_layout_default) F(av_channel_layout_uninit)                     \
  F(av_channel_layout_copy) F(av_channel_layout_describe)                      \
  F(av_channel_layout_compare) F(av_channel_layout_from_mask)                  \
  F(av_channel_layout_from_string) F(av_channel_layout_check)                  \
  F(av_gettime) F(av_gettime_relative) F(av_usleep) F(av_cpu_count)            \
  F(av_get_media_type_string) F(av_get_picture_type_char)                      \
  F(av_expr_parse) F(av_expr_eval) F(av_expr_free)                             \
  F(av_display_rotation_get) F(av_frame_get_side_data)                         \
  F(av_buffer_ref) F(av_buffer_unref)

#define FF_SWRESAMPLE_ENTRIES(F, O, V)                                         \
  F(swresample_version)                                                        \
  F(swr_alloc) F(swr_alloc_set_opts2) F(swr_init) F(swr_is_initialized)        \
  F(swr_free) F(swr_close) F(swr_convert) F(swr_set_compensation)              \
  F(swr_get_delay) F(swr_get_out_samples) F(swr_next_pts) F(swr_drop_output)  \
  F(swr_inject_silence) F(swr_get_class) F(swr_convert_frame) F(swr_set_matrix)

#define FF_SWSCALE_ENTRIES(F, O, V)                                            \
  F(swscale_version)                                                           \
  F(sws_getContext) F(sws_getCachedContext) F(sws_scale) F(sws_freeContext)    \
  F(sws_get_class) F(sws_isSupportedInput) F(sws_isSupportedOutput)           \
  F(sws_alloc_context) F(sws_init_context)                                     \
  O(sws_scale_frame)

#define FF_AVCODEC_ENTRIES(F, O, V)                                            \
  F(avcodec_version)                                                           \
  F(avcodec_find_decoder) F(avcodec_find_decoder_by_name)                      \
  F(avcodec_find_encoder) F(avcodec_find_encoder_by_name) F(av_codec_iterate)  \
  F(av_codec_is_encoder) F(av_codec_is_decoder)                                \
  F(avcodec_alloc_context3) F(avcodec_free_context) F(avcodec_open2)           \
  F(avcodec_close) F(avcodec_get_class) F(avcodec_get_type) F(avcodec_get_name) \
  F(avcodec_descriptor_get) F(avcodec_descriptor_get_by_name)                  \
  F(avcodec_descriptor_next) F(avcodec_string) F(avcodec_profile_name)         \
  F(av_get_profile_name)                                                       \
  F(avcodec_parameters_alloc) F(avcodec_parameters_free)                       \
  F(avcodec_parameters_copy) F(avcodec_parameters_from_context)                \
  F(avcodec_parameters_to_context)                                             \
  F(avcodec_send_packet) F(avcodec_receive_frame) F(avcodec_send_frame)        \
  F(avcodec_receive_packet) F(avcodec_flush_buffers)                           \
  F(avcodec_decode_subtitle2) F(avcodec_encode_subtitle) F(avsubtitle_free)    \
  F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(av_packet_ref)     \
  F(av_packet_clone) F(av_packet_move_ref) F(av_packet_rescale_ts)             \
  F(av_packet_copy_props) F(av_new_packet) F(av_grow_packet)                   \
  F(av_shrink_packet) F(av_packet_get_side_data) F(av_packet_new_side_data)    \
  F(av_bsf_get_by_name) F(av_bsf_alloc) F(av_bsf_init) F(av_bsf_send_packet)  \
  F(av_bsf_receive_packet) F(av_bsf_free) F(av_bsf_flush)                      \
  F(av_get_audio_frame_duration2) F(av_get_bits_per_sample)                    \
  F(av_get_exact_bits_per_sample) F(avcodec_align_dimensions2)                 \
  F(avcodec_find_best_pix_fmt_of_list) F(avcodec_default_get_buffer2)

#define FF_AVFORMAT_ENTRIES(F, O, V)                                           \
  F(avformat_version)                                                          \
  F(avformat_alloc_context) F(avformat_free_context) F(avformat_get_class)     \
  F(avformat_open_input) F(avformat_close_input) F(avformat_find_stream_info)  \
  F(av_find_best_stream) F(av_read_frame) F(av_read_play) F(av_read_pause)     \
  F(av_seek_frame) F(avformat_seek_file) F(avformat_flush)                     \
  F(avformat_new_stream) F(av_new_program) F(av_find_program_from_stream)      \
  F(avformat_alloc_output_context2) F(avformat_init_output)                    \
  F(avformat_write_header) F(av_interleaved_write_frame) F(av_write_frame)     \
  F(av_write_trailer) F(av_find_input_format) F(av_guess_format)               \
  F(av_guess_codec) F(av_muxer_iterate) F(av_demuxer_iterate)                  \
  F(av_dump_format) F(av_sdp_create) F(av_filename_number_test)                \
  F(av_pkt_dump_log2)                                                          \
  F(av_get_frame_filename2) F(av_guess_frame_rate)                             \
  F(av_guess_sample_aspect_ratio) F(avformat_query_codec) F(av_codec_get_tag)  \
  F(av_codec_get_id) F(avformat_get_riff_video_tags)                           \
  F(avformat_get_riff_audio_tags) F(avformat_get_mov_video_tags)               \
  F(avformat_get_mov_audio_tags) F(av_stream_get_side_data) F(av_match_ext)    \
  F(av_stream_get_codec_timebase)                                              \
  F(avio_alloc_context) F(avio_context_free) F(avio_open2) F(avio_closep)      \
  F(avio_size) F(avio_seek) F(avio_feof) F(avio_read) F(avio_write)            \
  F(avio_flush) F(avio_find_protocol_name) F(avio_enum_protocols)              \
  F(avformat_network_init) F(avformat_network_deinit)

#define FF_AVFILTER_ENTRIES(F, O, V)                                           \
  F(avfilter_version)                                                          \
  F(avfilter_get_by_name) F(avfilter_get_class) F(avfilter_graph_alloc)        \
  F(avfilter_graph_free) F(avfilter_graph_create_filter)                       \
  F(avfilter_graph_alloc_filter) F(avfilter_init_str) F(avfilter_init_dict)    \
  F(avfilter_graph_parse_ptr) F(avfilter_graph_parse2) F(avfilter_graph_config) \
  F(avfilter_graph_send_command) F(avfilter_graph_dump) F(avfilter_link)       \
  F(avfilter_inout_alloc) F(avfilter_inout_free) F(avfilter_pad_get_name)      \
  F(avfilter_pad_get_type) F(avfilter_filter_pad_count)                        \
  F(av_buffersrc_add_frame_flags) F(av_buffersrc_write_frame)                  \
  F(av_buffersrc_parameters_alloc) F(av_buffersrc_parameters_set)              \
  F(av_buffersrc_get_nb_failed_requests)                                       \
  F(av_buffersink_get_frame) F(av_buffersink_get_frame_flags)                  \
  F(av_buffersink_get_samples) F(av_buffersink_set_frame_size)                 \
  F(av_buffersink_get_time_base) F(av_buffersink_get_w) F(av_buffersink_get_h) \
  F(av_buffersink_get_format) F(av_buffersink_get_frame_rate)                  \
  F(av_buffersink_get_sample_rate) F(av_buffersink_get_ch_layout)              \
  F(av_buffersink_get_sample_aspect_ratio)

#define FF_AVDEVICE_ENTRIES(F, O, V)                                           \
  F(avdevice_version)                                                          \
  F(avdevice_register_all)

// The C library: formatting and stdio the engine hands to or shares with the
// media libraries.
#define FF_LIBC_ENTRIES(F, O, V)                                               \
  F(fopen) F(fclose) F(fread) F(fwrite) F(fseek) F(ftell) F(fprintf)           \
  F(snprintf) F(vsnprintf) F(vsprintf) F(strtod) F(strtol) F(strtok)           \
  V(stderr)
