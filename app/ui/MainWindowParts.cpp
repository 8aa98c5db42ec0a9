// The program's parts of the main window (MainWindowParts.h).  Each factory
// below is the one place where its window or component enters the program.
#include "MainWindowParts.h"

#include "CatalogueIcons.h"

namespace vidora {
namespace {

// The output-format dialog's stand-in while the program has no such dialog:
// it keeps the catalogue's icon lists for the format combos, and its command
// shows nothing.
class TCatalogueIconLists final : public IOutputFormatDialog {
 public:
  void LoadCatalogueIcons(TOutputFormatList& catalogue, const TCompressRes& package) override {
    LoadClassIcons(catalogue, package, classIcons_);
    LoadFormatIcons(catalogue, package, formatIcons_);
  }
  const QList<QImage>& ClassIcons() const override { return classIcons_; }
  const QList<QImage>& FormatIcons() const override { return formatIcons_; }
  void Initialise(TOutputFormatList&) override {}
  bool Execute(int32_t, const std::string&) override { return false; }
  int32_t SelectedClassId() const override { return -1; }
  std::string SelectedFormatName() const override { return {}; }

 private:
  QList<QImage> classIcons_;
  QList<QImage> formatIcons_;
};

}  // namespace

TMainWindowParts ProgramParts() {
  TMainWindowParts parts;
  // "输出格式设置": the icon lists only, until the dialog joins the program.
  parts.MakeOutputFormatDialog = [](QWidget*) { return std::make_unique<TCatalogueIconLists>(); };
  // "系统选项": not in the program yet (act_Config then does nothing).
  parts.MakeSettingsDialog = nullptr;
  // The preview player: not in the program yet (the preview panel shows
  // IdleFrame and its commands do nothing).
  parts.MakePreviewPlayer = nullptr;
  // The edit window: not in the program yet (act_EditVideo does nothing).
  parts.EditTask = nullptr;
  // The media information dialog: not in the program yet.
  parts.ShowMediaInformation = nullptr;
  // Snapshots: Qt's image writers until the GIF-capable writer joins.
  parts.SaveSnapshot = nullptr;
  return parts;
}

}  // namespace vidora
