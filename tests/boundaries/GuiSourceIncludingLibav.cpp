// Built only by the boundary_gui_source_stops_at_libav test, which expects
// it to fail: a file of the GUI, with the include folders the main window's
// target compiles with, that uses a door header and then includes an FFmpeg
// header.  The poison folder comes first on that path, so the compilation
// stops at the poison header instead of reaching the system's FFmpeg.
#include "EngineSession.h"

#include <libavcodec/avcodec.h>
