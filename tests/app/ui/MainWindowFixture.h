// The main window tests' fixture: the program started on a fresh base
// folder with its main window shown.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <memory>

#include "MainWindowTestSupport.h"
#include "TaskManager.h"

namespace vidora::test {

// Tear-down closes a window that is still converting (answering the close
// question with Yes) and finishes the program.
class TMainWindowFixture : public ::testing::Test {
 protected:
  // Starts the program with `setup` and waits for its window.
  void StartProgram(TMainWindowSetup setup) {
    program_ = std::make_unique<TVidoraProgram>(std::move(setup));
    ASSERT_TRUE(program_->Start());
    program_->ShowMainWindow({});
    window_ = program_->MainWindow();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  void TearDown() override {
    if (window_ && window_->isVisible() && !window_->Tasks().IsIdle()) {
      QString text;
      auto answer = AnswerMessage(text, QMessageBox::Yes);
      window_->close();
    }
    if (program_) program_->Finish();
    program_.reset();
    window_ = nullptr;
  }

  TPartsProbe probe_;
  TFreshHome home_;
  std::unique_ptr<TVidoraProgram> program_;
  Tfrm_main* window_ = nullptr;
};

}  // namespace vidora::test
