// Writes the seeds of fuzz_UserData into a folder: the user file of a first
// run (default tree, no task, default settings) and one with a join, its
// members and information texts.
//
//   seed_UserData FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ProfileFile.h"
#include "TaskListFile.h"

namespace {

using namespace vidora;

// Lays the three parts out in the order fuzz_UserData reads them back: folder tree, then task
// list, then the settings record last. The settings therefore sit at the reader's position right
// after the tasks. Every seed shares the same default tree and settings, so only the task list
// differs between seeds.
void Write(const std::string& path, const TStoredTaskList& tasks) {
  TByteBuffer out;
  WriteFolderTree(BuildDefaultFolderTree("/home/user/Documents/视频转换文件/"), out);
  WriteTaskList(tasks, out);
  out.Record(DefaultProfileSettings("/home/user/Documents/视频转换文件/",
                                    "/home/user/Documents/视频转换文件/视频快照/"));
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.Bytes().data()), std::streamsize(out.Bytes().size()));
}

// Builds a waiting task that is not handed to an engine, with a source path made from its id (id 2
// gives "/films/clip2.avi"). NormaliseStoredRecord runs last, after the members and info text are
// in place.
TStoredTask Task(int32_t id, TaskKind kind, int32_t group, std::vector<int32_t> members,
                 std::string text) {
  TStoredTask task;
  task.Record.TaskId = id;
  task.Record.EngineIndex = EngineIndexNotHanded;
  task.Record.TaskKind = kind;
  task.Record.GroupId = group;
  task.Record.Status = TaskStatus::Waiting;
  SetText(task.Record.SourceFile, "/films/clip" + std::to_string(id) + ".avi");
  SetText(task.Record.FormatName, "MP4");
  task.Members = std::move(members);
  task.InfoText = std::move(text);
  NormaliseStoredRecord(task);
  return task;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_UserData FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  Write(folder + "/first-run.dat", {});
  TStoredTaskList tasks;
  // One past the highest id used below (0, 1 and 2).
  tasks.NextTaskId = 3;
  // Both parts carry group 2, the id of the join task that lists them as its members {0, 1}. The
  // join itself has group -1.
  tasks.Tasks.push_back(Task(0, TaskKind::JoinInput, 2, {}, "Input #0, avi"));
  tasks.Tasks.push_back(Task(1, TaskKind::JoinOutput, 2, {}, ""));
  tasks.Tasks.push_back(Task(2, TaskKind::Join, -1, {0, 1}, "合并"));
  Write(folder + "/join.dat", tasks);
  return 0;
}
