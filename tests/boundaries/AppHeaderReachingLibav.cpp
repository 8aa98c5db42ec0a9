// Built only by the boundary_header_poison_stops_libav test, which expects
// it to fail: a door header followed by a media library header, in the
// include context of the door's header check.  Its compilation must stop at
// the poison header, or the check would let libav through unseen.
#include "EncoderEvents.h"

#include <libavutil/avutil.h>
