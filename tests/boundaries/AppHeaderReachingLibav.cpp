// Built only by the header_poison_stops_libav test, which expects it to fail:
// an app-facing header followed by a media library header, in the include
// context of the app-facing header check.  Its compilation must stop at the
// poison header, or the check would let libav through unseen.
#include "EncoderEvents.h"

#include <libavutil/avutil.h>
