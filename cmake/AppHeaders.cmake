# The narrow door of the Qt program (app/): the headers it includes must
# need no media library header, directly or through what they include, so
# that the program never sees a libav type.  The build checks it: each
# header below is compiled alone in its own unit, in the include context of
# task preparation (the engine and the product's data), with a folder of
# poison headers first on the include path.  The
# folder holds one file for every header of the system's FFmpeg (each
# libav*/ and libsw*/ header, found at configure time), and each of them
# stops the compilation with
#   #error "libav header reached from an app-facing header"
# so a header that reaches FFmpeg in any way breaks the normal build.
#
# The app-facing headers:
set(VIDORA_APP_HEADERS
  engine/EngineSession.h   # the engine session (InitFFMPEG ... SyncUIShow, DVD titles)
  engine/CommonHelpers.h   # size and time texts, JoinPath, record text fields
  product/ScriptWriter.h   # frame-server scripts: writing, naming, removing (no media library)
  product/FileScrambler.h  # the scrambler of the catalogue and the profile
  engine/TaskRecord.h      # the task record and its run-time blocks
  engine/EncoderEvents.h   # the event records
  engine/EncoderHost.h     # event handler types, the hook picture, the encoder's exceptions
  Src/decode/FFDecode.h    # the decoder component
  Src/player/FFPlayer.h    # the player component
  Src/player/VideoOutput.h # the video output the preview panel implements
  Src/dvd/DVDPlugIn.h      # the DVD plug-in binding (optical drives, title records)
  Src/dvd/api/DVDSource.h  # the one "opendvd:" formatter
  engine/ByteWriter.h      # the byte streams frame access writes pictures into
  engine/CommonHelpers.h   # time and size texts, record text fields, the font record
  prepare/TaskPreparation.h # how an input becomes a task (every host's one rule)
)

# --- The poison headers ------------------------------------------------------
find_path(VIDORA_LIBAV_INCLUDE_DIR libavutil/avutil.h HINTS ${FFMPEG_INCLUDE_DIRS})
if(NOT VIDORA_LIBAV_INCLUDE_DIR)
  message(FATAL_ERROR "libavutil/avutil.h not found: cannot make the poison headers")
endif()
file(GLOB _libav_headers RELATIVE ${VIDORA_LIBAV_INCLUDE_DIR}
  ${VIDORA_LIBAV_INCLUDE_DIR}/libav*/*.h ${VIDORA_LIBAV_INCLUDE_DIR}/libsw*/*.h)
if(NOT "libavutil/avutil.h" IN_LIST _libav_headers)
  message(FATAL_ERROR "no FFmpeg headers found in ${VIDORA_LIBAV_INCLUDE_DIR}")
endif()
set(VIDORA_LIBAV_POISON_DIR ${CMAKE_BINARY_DIR}/libav-poison)
foreach(_header ${_libav_headers})
  # CONFIGURE rewrites a file only when its content changes.
  file(CONFIGURE OUTPUT ${VIDORA_LIBAV_POISON_DIR}/${_header}
    CONTENT "#error \"libav header reached from an app-facing header\"\n" @ONLY)
endforeach()

# Gives `target` the include context the program will have (that of
# vidora_prepare and the engine below it, which it links) with the poison
# folder in front.  Only the include folders are taken over, so building
# `target` builds nothing else.
function(vidora_app_header_context target)
  target_include_directories(${target} BEFORE PRIVATE ${VIDORA_LIBAV_POISON_DIR})
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:vidora_prepare,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# --- The check ---------------------------------------------------------------
set(_check_dir ${CMAKE_BINARY_DIR}/app-header-check)
set(_check_sources)
foreach(_header ${VIDORA_APP_HEADERS})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_header})
    message(FATAL_ERROR "app-facing header ${_header} does not exist")
  endif()
  get_filename_component(_name ${_header} NAME_WE)
  get_filename_component(_file ${_header} NAME)
  file(CONFIGURE OUTPUT ${_check_dir}/${_name}.cpp
    CONTENT "// ${_header} alone, with every media library header poisoned.\n#include \"${_file}\"\n"
    @ONLY)
  list(APPEND _check_sources ${_check_dir}/${_name}.cpp)
endforeach()
add_library(vidora_app_header_check OBJECT ${_check_sources})
vidora_app_header_context(vidora_app_header_check)
# The first poison header ends the unit; the include chain above it names
# the header that let it in.
target_compile_options(vidora_app_header_check PRIVATE -Wfatal-errors)
