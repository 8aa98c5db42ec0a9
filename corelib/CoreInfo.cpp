// Identification of the shared library build.
extern "C" __attribute__((visibility("default"))) const char* CoreLibraryVersion() {
  return "3.9";
}
