// Helpers of the window tests: a main that runs GoogleTest inside a themed
// QApplication (offscreen unless QT_QPA_PLATFORM says otherwise),
// screenshots, the check that the font in use can draw every text a window
// shows, and answering the modal dialogs a command opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "AppTheme.h"
#include "AppTranslations.h"

namespace vidora::test {

// Saves a picture of the widget as <dir>/<name>.png when the environment
// names a folder in VIDORA_SCREENSHOT_DIR; a failed save fails the test.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VIDORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")))
      << name.toStdString();
}

// The texts a widget tree shows the user: captions, labels, items, header
// captions, tab captions, menu entries, window titles.  Mnemonic markers are dropped.
inline QStringList VisibleTexts(QWidget& root) {
  QStringList texts;
  const auto add = [&](QString text) {
    text.remove(QLatin1Char('&'));
    if (!text.isEmpty()) texts << text;
  };
  add(root.windowTitle());
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) add(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(widget))
      for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      for (int c = 0; c < tree->columnCount(); ++c) add(tree->headerItem()->text(c));
      for (int r = 0; r < tree->topLevelItemCount(); ++r)
        for (int c = 0; c < tree->columnCount(); ++c) add(tree->topLevelItem(r)->text(c));
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget))
      for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
      add(menu->title());
      for (QAction* action : menu->actions()) add(action->text());
    }
    if (widget->isWindow()) add(widget->windowTitle());
  }
  return texts;
}

// Each character of the texts that the widget's font cannot draw, as
// "text: U+XXXX"; empty when every text is drawable.
inline QStringList UndrawableCharacters(QWidget& root, const QStringList& texts) {
  const QFontMetrics metrics(root.font());
  QStringList missing;
  for (const QString& text : texts)
    for (char32_t c : text.toUcs4())
      if (c > ' ' && !metrics.inFontUcs4(c))
        missing << QStringLiteral("%1: U+%2").arg(text).arg(uint(c), 4, 16, QLatin1Char('0'));
  return missing;
}

// Runs `answer` once on the next modal dialog of type Dialog that becomes
// active after the call (looked for from the event loop every few
// milliseconds, so it runs inside the exec() of the command under test).
// Destroying the object stops the looking, so an answer a test no longer
// expects cannot catch a later test's dialog.
class TModalAnswer {
 public:
  template <typename Dialog>
  static std::unique_ptr<TModalAnswer> Next(std::function<void(Dialog&)> answer) {
    auto result = std::unique_ptr<TModalAnswer>(new TModalAnswer);
    TModalAnswer* self = result.get();
    QPointer<QWidget> before = QApplication::activeModalWidget();
    QObject::connect(&self->timer_, &QTimer::timeout, &self->timer_, [self, before, answer] {
      auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog == before.data() || !dialog->isVisible()) return;
      self->timer_.stop();
      self->done_ = true;
      answer(*dialog);
    });
    self->timer_.start(5);
    return result;
  }
  bool Done() const { return done_; }

 private:
  TModalAnswer() = default;
  QTimer timer_;
  bool done_ = false;
};

template <typename Dialog>
std::unique_ptr<TModalAnswer> AnswerNextModal(std::function<void(Dialog&)> answer) {
  return TModalAnswer::Next<Dialog>(std::move(answer));
}

}  // namespace vidora::test

// The main of a window test program.
#define VIDORA_QT_TEST_MAIN()                                                        \
  int main(int argc, char** argv) {                                                  \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                              \
      qputenv("QT_QPA_PLATFORM", "offscreen");                                       \
    QApplication app(argc, argv);                                                    \
    vidora::ApplyAppTheme(app);                                                      \
    vidora::InstallQtChineseTranslations(app);                                       \
    ::testing::InitGoogleTest(&argc, argv);                                          \
    return RUN_ALL_TESTS();                                                          \
  }
