# The door of the Qt program (app/): the program reaches the engine only
# through the target vidora_door (engine/CMakeLists.txt), whose one include
# folder is engine/door.  The engine and the media layer are linked behind
# it, so no include folder of Src/ or engine/ reaches a target of app/, and
# a GUI file that names a media-layer header does not compile.
#
# FFmpeg's own headers sit on the compiler's default search path, so the
# folder alone cannot keep them out.  Poison headers do: the build makes one
# file for every header of the system's FFmpeg (each libav*/ and libsw*/
# header, found at configure time), each of which stops the compilation with
#   #error "libav header included on the GUI side of the door"
# and that folder goes first on the include path of every target of app/
# (vidora_shut_app_folder) and of the header check below.
#
# The check: each door header is compiled alone in its own unit, in the
# include context of the door with the poison folder first, so a door header
# that includes anything but door headers, or reaches FFmpeg in any way,
# breaks the normal build.  The list below is the door folder's headers,
# exactly: configuring fails when the folder and the list differ.
set(VIDORA_APP_HEADERS
  ByteWriter.h      # the byte streams frame access writes pictures into
  CommonHelpers.h   # size and time texts, JoinPath, record text fields, the font record
  DVDTitles.h       # DVD titles, the choices for one, its "opendvd:" string, the optical drives
  EncoderEvents.h   # the event records
  EncoderHost.h     # event handler types, the hook picture, the encoder's exceptions
  EngineSession.h   # the engine session (InitFFMPEG ... SyncUIShow, frame access, DVD titles)
  MediaDecoder.h    # the decoder the main window loads the decoding libraries with
  MediaPlayer.h     # the preview's player and the view it paints into
  OutputNames.h     # default output names of tasks
  TaskPreparation.h # how an input becomes a task: every host's one rule (prepare/)
  TaskRecord.h      # the task record and its run-time blocks
)
set(VIDORA_DOOR_DIR ${PROJECT_SOURCE_DIR}/engine/door)
file(GLOB _door_headers RELATIVE ${VIDORA_DOOR_DIR} CONFIGURE_DEPENDS ${VIDORA_DOOR_DIR}/*.h)
list(SORT _door_headers)
set(_listed ${VIDORA_APP_HEADERS})
list(SORT _listed)
if(NOT _door_headers STREQUAL _listed)
  message(FATAL_ERROR "cmake/AppHeaders.cmake must list exactly the headers of engine/door:\n"
    "  folder: ${_door_headers}\n  listed: ${_listed}")
endif()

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
    CONTENT "#error \"libav header included on the GUI side of the door\"\n" @ONLY)
endforeach()

# Puts the poison folder first on the include path of every target that
# compiles something in `dir` and the folders below it (app/ calls it on
# itself once its targets exist).
function(vidora_shut_app_folder dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_include_directories(${_target} BEFORE PRIVATE ${VIDORA_LIBAV_POISON_DIR})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir ${_subdirs})
    vidora_shut_app_folder(${_subdir})
  endforeach()
endfunction()

# Gives `target` the include context of a door header: the poison folder,
# then the door's folder.  Only the include folders are taken over, so
# building `target` builds nothing else.
function(vidora_app_header_context target)
  target_include_directories(${target} BEFORE PRIVATE ${VIDORA_LIBAV_POISON_DIR})
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:vidora_door,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# --- The check ---------------------------------------------------------------
set(_check_dir ${CMAKE_BINARY_DIR}/app-header-check)
set(_check_sources)
foreach(_file ${VIDORA_APP_HEADERS})
  get_filename_component(_name ${_file} NAME_WE)
  file(CONFIGURE OUTPUT ${_check_dir}/${_name}.cpp
    CONTENT "// engine/door/${_file} alone, with every media library header poisoned.\n#include \"${_file}\"\n"
    @ONLY)
  list(APPEND _check_sources ${_check_dir}/${_name}.cpp)
endforeach()
add_library(vidora_app_header_check OBJECT ${_check_sources})
vidora_app_header_context(vidora_app_header_check)
# The first poison header ends the unit; the include chain above it names
# the header that let it in.
target_compile_options(vidora_app_header_check PRIVATE -Wfatal-errors)
