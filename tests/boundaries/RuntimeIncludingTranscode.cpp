// Built only by the boundary_media_layers_refuse_upward_includes test, which
// expects it to fail: a unit with the include folders of the run-time
// library (the lowest one) that includes the transcoder's header from a
// higher folder.
#include "FFmpeg.h"
