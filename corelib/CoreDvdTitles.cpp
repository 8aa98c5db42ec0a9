// The DVD title exports of libCore.so: loading the DVD plug-in and listing
// a disc's titles through the session.
#include <cstdint>
#include <cstring>

#include "CoreSession.h"

using namespace vidora::core;

bool CoreLoadDVDPlugin(const char* folder, const char* initText) {
  return SessionCall("CoreLoadDVDPlugin", false, [&] {
    if (!Session().HasSession()) return NoSession(false);
    return Checked(Session().LoadDVDPlugin(folder ? folder : "", initText ? initText : ""));
  });
}

int32_t CoreEnumDVDTitles(const char* path) {
  return SessionCall("CoreEnumDVDTitles", int32_t{-1}, [&] {
    if (!Session().HasSession()) return NoSession(int32_t{-1});
    if (!path) return Refuse("CoreEnumDVDTitles", "no path", int32_t{-1});
    const int32_t count = Session().EnumDVDTitles(path);
    if (count <= 0) SetCallCode(CORE_ERR_FAILED);
    return count;
  });
}

bool CoreGetDVDTitle(int32_t index, TDVDTitleInfo* info) {
  return SessionCall("CoreGetDVDTitle", false, [&] {
    if (!info) return Refuse("CoreGetDVDTitle", "no title record", false);
    vidora::TDVDTitleInfo title{};
    const bool read = Session().GetDVDTitle(index, title);
    // The record is zeroed even when the title cannot be read.
    std::memcpy(info, &title, sizeof title);
    if (!Session().HasSession()) return NoSession(false);
    return Checked(read);
  });
}
