/*
 * Builds a task's default output file name from three parts: an ending chosen by FormatKey (a norm
 * suffix for disc keys, otherwise "." plus the key), the stem of the current output name, and a
 * number inserted before the ending until the path is free. A path counts as taken by a file, a
 * dangling link or a running part. Names are cut to fit the record's byte limit.
 */
#include "OutputNames.h"

#include <filesystem>
#include <system_error>

#include "CommonHelpers.h"
#include "OutputParts.h"

namespace vidora {
namespace {

// VideoNorm 0 gives "auto", 2 gives "ntsc" and any other value gives "pal".
std::string NormPart(int32_t videoNorm) {
  switch (videoNorm) {
    case 0:
      return "_auto.mpg";
    case 2:
      return "_ntsc.mpg";
    default:
      return "_pal.mpg";
  }
}

// The name without its extension.
std::string_view NameStem(std::string_view name) {
  return name.substr(0, name.size() - FileNameExtension(name).size());
}

}  // namespace

// A key without its own suffix gives "". The caller then falls back to DefaultExtension.
std::string DefaultOutputSuffix(const TTaskRecord& task) {
  const std::string key = GetText(task.FormatKey);
  if (key == "psp") return "_psp.mp4";
  if (key == "ipod") return "_ipod.mp4";
  if (key == "rm10") return "_rv10.rm";
  if (key == "rm20") return "_rv20.rm";
  if (key == "vcd") return "_vcd" + NormPart(task.VideoNorm);
  if (key == "svcd") return "_svcd" + NormPart(task.VideoNorm);
  if (key == "dvd") return "_dcd" + NormPart(task.VideoNorm);
  return "";
}

// The dot is kept. A dot before the last "/" belongs to a folder, so "a.b/c" has no extension.
std::string FileNameExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return "";
  return std::string(name.substr(dot));
}

std::string DefaultExtension(const TTaskRecord& task) {
  return "." + GetText(task.FormatKey);
}

bool OutputPathTaken(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  // symlink_status: a dangling link still takes the name (writing would
  // follow it).  A running conversion's part holds the name it will take.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error)) ||
         RunningPartExists(path);
}

// The stem is cut at a UTF-8 boundary so that stem plus ending fits MaxRecordNameBytes. If the
// ending alone fills that limit, the cut ending is returned and the stem is dropped.
std::string FitRecordName(std::string_view stem, std::string_view ending) {
  if (ending.size() >= MaxRecordNameBytes) {
    return std::string(ending.substr(0, Utf8CutLength(ending, MaxRecordNameBytes)));
  }
  const size_t room = MaxRecordNameBytes - ending.size();
  return std::string(stem.substr(0, Utf8CutLength(stem, room))) + std::string(ending);
}

// For example, stem "clip", key "vcd" and VideoNorm 2 give "clip_vcd_ntsc.mpg", then
// "clip_1_vcd_ntsc.mpg", and so on. The count has no upper bound.
void GenerateDefaultOutputFileName(TTaskRecord& task) {
  const std::string suffix = DefaultOutputSuffix(task);
  const std::string ending = suffix.empty() ? DefaultExtension(task) : suffix;
  const std::string current = GetText(task.OutputFileName);
  const std::string_view stem = NameStem(current);
  const std::string folder = GetText(task.OutputFolder);

  std::string name = FitRecordName(stem, ending);
  for (unsigned number = 1; OutputPathTaken(JoinPath(folder, name)); ++number) {
    name = FitRecordName(stem, "_" + std::to_string(number) + ending);
  }
  SetText(task.OutputFileName, name);
}

}  // namespace vidora
