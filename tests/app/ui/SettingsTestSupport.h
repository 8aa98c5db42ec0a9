// A program run's data for the settings dialog tests: a temporary base
// folder with "Profiles/" holding a copy of the shipped catalogue, a
// documents folder, and the catalogue and user profile opened from them as
// the program opens them at start-up.  A second TSettingsRun over the same
// folder is the next start of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "UserProfile.h"

namespace vidora::test {

// A task list that is always empty (the dialogs never touch tasks).
class TEmptyTaskList final : public ITaskListStore {
 public:
  void SaveTasks(TByteBuffer& out) override {
    out.Int32(0);  // next task number
    out.Int32(0);  // task count
  }
  bool LoadTasks(TByteReader& in, TOutputFormatList&, std::string& error) override {
    int32_t next = 0;
    int32_t count = 0;
    if (in.Int32(next) && in.Int32(count) && count == 0) return true;
    error = "not an empty task list";
    return false;
  }
  void ClearTasks() override {}
};

// The base folder of one test: "Profiles/" with the shipped catalogue and
// "Documents/".
class TSettingsHome {
 public:
  TSettingsHome() {
    std::filesystem::create_directories(Profiles());
    std::filesystem::create_directories(Documents());
    std::filesystem::copy_file(std::string(VIDORA_DATA_DIR) + "/Profiles/CFList.dat",
                               Profiles() + "/CFList.dat");
  }
  std::string Profiles() const { return dir_.File("Profiles"); }
  std::string Documents() const { return dir_.File("Documents"); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // The user file's bytes as they are on disk now.
  std::string UserFileBytes() const { return ReadFileBytes(Profiles() + "/guest.dat"); }

 private:
  TempDir dir_;
};

// One start of the program over a base folder: the catalogue and the
// profile, opened (which loads the catalogue).
class TSettingsRun {
 public:
  explicit TSettingsRun(const TSettingsHome& home)
      : catalogue(home.Profiles()), profile(home.Profiles(), home.Documents(), tasks, catalogue) {
    const TProfileReport report = profile.Open();
    EXPECT_FALSE(report.Damaged);
    EXPECT_NE(catalogue.DefaultFormat(), nullptr) << "the shipped catalogue was loaded";
  }

  TEmptyTaskList tasks;
  TOutputFormatList catalogue;
  TUserProfile profile;
};

// The settings block's bytes, to see that nothing changed.
inline std::string SettingsBytes(const TUserProfile& profile) {
  std::string bytes(sizeof(TProfileSettings), '\0');
  std::memcpy(bytes.data(), &profile.Settings(), bytes.size());
  return bytes;
}

}  // namespace vidora::test
