/*
 * Builds the start-up and about window. PaintSplashPicture draws the blue ground, the icon and the
 * captions into an image, which the dialog shows in a full-size label with the version and status
 * labels on top. RunStartUp stores the two steps, shows the window and spins a local event loop. A
 * 100 ms timer calls RunStep once; RunStep runs the steps and ends the dialog, which quits the
 * loop. ShowAbout instead runs the dialog modally and lets a left click accept it.
 */
#include "SplashWindow.h"

#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>

#include "ResourcePaths.h"

namespace vidora {

QImage PaintSplashPicture() {
  QImage picture(SplashWidth, SplashHeight, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, SplashWidth, SplashHeight);
  ground.setColorAt(0, QColor(0x1E, 0x6F, 0xD9));
  ground.setColorAt(1, QColor(0x12, 0x40, 0x8A));
  painter.fillRect(picture.rect(), ground);
  QSvgRenderer icon(QStringLiteral(":/vidora/app/vidora.svg"));
  // The icon is skipped when the SVG resource cannot be read; the text is drawn either way.
  if (icon.isValid()) icon.render(&painter, QRectF(32, 64, 96, 96));
  painter.setPen(Qt::white);
  QFont name = painter.font();
  name.setPixelSize(30);
  name.setBold(true);
  painter.setFont(name);
  const std::string_view caption = ProductSeries().Caption;
  painter.drawText(QRect(144, 72, SplashWidth - 160, 48), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(caption.data(), qsizetype(caption.size())));
  QFont line = painter.font();
  line.setPixelSize(15);
  line.setBold(false);
  painter.setFont(line);
  painter.drawText(QRect(146, 118, SplashWidth - 160, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("视频和音频格式转换"));
  return picture;
}

Tfrm_Splasher::Tfrm_Splasher(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("Tfrm_Splasher"));
  setWindowTitle(QStringLiteral("Vidora"));
  setFixedSize(SplashWidth, SplashHeight);
  img_Splash = new QLabel(this);
  img_Splash->setObjectName(QStringLiteral("img_Splash"));
  img_Splash->setAccessibleName(QStringLiteral("软件介绍图"));
  img_Splash->setGeometry(0, 0, SplashWidth, SplashHeight);
  img_Splash->setPixmap(QPixmap::fromImage(PaintSplashPicture()));
  const QString labelStyle = QStringLiteral("color: white; background: transparent;");
  lbl_Version = new QLabel(QString::fromLatin1(SplashVersionText), this);
  lbl_Version->setObjectName(QStringLiteral("lbl_Version"));
  lbl_Version->setStyleSheet(labelStyle);
  lbl_Version->setGeometry(SplashWidth - 150, SplashHeight - 34, 136, 22);
  lbl_Version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_Status = new QLabel(QStringLiteral("正在启动..."), this);
  lbl_Status->setObjectName(QStringLiteral("lbl_Status"));
  lbl_Status->setStyleSheet(labelStyle);
  lbl_Status->setGeometry(16, SplashHeight - 34, 200, 22);
  // Centred on the primary screen's available area when there is a primary screen; otherwise the
  // window stays where the platform puts it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool Tfrm_Splasher::RunStartUp(TStep stepOne, TStep stepTwo) {
  stepOne_ = std::move(stepOne);
  stepTwo_ = std::move(stepTwo);
  // Stays false if the window closes before the timer fires.
  result_ = false;
  show();
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("Tmr_Splash"));
  timer->setInterval(100);
  connect(timer, &QTimer::timeout, this, &Tfrm_Splasher::RunStep);
  timer->start();
  QEventLoop wait;
  connect(this, &QDialog::finished, &wait, &QEventLoop::quit);
  // Skipped when the window no longer shows, because finished would then never come to end the
  // loop.
  if (isVisible()) wait.exec();
  timer->stop();
  timer->deleteLater();
  return result_;
}

void Tfrm_Splasher::RunStep() {
  // The steps may run event loops of their own (message boxes), during
  // which the timer must not fire again.
  if (auto* timer = qobject_cast<QTimer*>(sender())) timer->stop();
  // A missing step counts as a failure, and step two runs only after step one succeeds.
  result_ = stepOne_ && stepOne_();
  if (result_) {
    // Step two follows at once; the status line is drawn first.
    lbl_Status->setText(QStringLiteral("正在载入组件..."));
    // repaint draws the label at once, before step two blocks the event loop; update would wait
    // until step two returns.
    lbl_Status->repaint();
    result_ = stepTwo_ && stepTwo_();
  }
  // done emits finished, which quits the local loop in RunStartUp.
  done(result_ ? QDialog::Accepted : QDialog::Rejected);
}

void Tfrm_Splasher::ShowAbout() {
  closesOnClick_ = true;
  lbl_Status->setText(QStringLiteral("单击关闭"));
  exec();
}

void Tfrm_Splasher::mousePressEvent(QMouseEvent* event) {
  // A left click closes the window only in about mode; at start-up, clicks go to QDialog.
  if (closesOnClick_ && event->button() == Qt::LeftButton) {
    accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

}  // namespace vidora
