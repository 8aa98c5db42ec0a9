// Tfrm_Splasher: the window shown while the program starts (and, from
// "关于(&A)...", as the about box).  A borderless 446 x 251 picture with the
// product's name, the version label "version 2.1.519" and a line of status.
//
// At start-up its 100 ms timer runs the two start-up steps, step two right
// after step one; the window closes when step two ends, or right after step
// one when that fails, and RunStartUp returns the result of the last step
// that ran.
// As the about box it is modal and a click on it closes it.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>

class QLabel;

namespace vidora {

inline constexpr int SplashWidth = 446;
inline constexpr int SplashHeight = 251;
inline constexpr const char* SplashVersionText = "version 2.1.519";

// The splash picture: the product's icon and name on the blue ground.
QImage PaintSplashPicture();

class Tfrm_Splasher : public QDialog {
  Q_OBJECT

 public:
  using TStep = std::function<bool()>;

  explicit Tfrm_Splasher(QWidget* parent = nullptr);

  // Shows the window, runs the steps from its timer and returns once the
  // window no longer shows: the result of the last step that ran.
  bool RunStartUp(TStep stepOne, TStep stepTwo);
  // Modal; a click closes it.
  void ShowAbout();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void RunStep();

  QLabel* img_Splash = nullptr;
  QLabel* lbl_Version = nullptr;
  QLabel* lbl_Status = nullptr;
  TStep stepOne_;
  TStep stepTwo_;
  bool result_ = false;
  bool closesOnClick_ = false;
};

}  // namespace vidora
