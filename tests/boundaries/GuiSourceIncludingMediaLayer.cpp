// Built only by the boundary_gui_source_finds_no_media_layer test, which
// expects it to fail: a file of the GUI, with the include folders the main
// window's target compiles with, that includes a header of the media layer.
// Only the door's folder reaches the GUI, so the header is not found.
#include "EngineSession.h"

#include "FFmpegVideo.h"
