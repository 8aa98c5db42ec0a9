// A stand-in libswscale for the loader tests: every entry point the engine
// binds exists, and each returns FAKE_MAJOR << 16, so swscale_version reports
// a major version the engine was not built for.
#include "FFEntryPoints.h"

#define FAKE_STUB(name) \
  extern "C" __attribute__((visibility("default"))) unsigned name() { return FAKE_MAJOR << 16; }
FF_SWSCALE_ENTRIES(FAKE_STUB, FAKE_STUB, FAKE_STUB)
