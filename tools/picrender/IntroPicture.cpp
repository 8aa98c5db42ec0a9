// The introduction picture shown in the task area while the list is empty.
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "Pictures.h"

namespace vidora::pictures {
namespace {

// Paints the fixed 556x300 welcome picture from top to bottom. First comes a gradient ground, then
// a header with the application icon and two lines of text, then three numbered step cards with
// SVG icons read from the assets folder, then chevrons between the cards, and last a footer line.
// Each later drawing covers earlier ones, so PaintBackground must come first. Every helper sets
// its own pen, brush and font rather than relying on the previous state.
constexpr int kWidth = 556;
constexpr int kHeight = 300;

const QColor kTitleBlue(0x12, 0x40, 0x8A);
const QColor kAccentBlue(0x1E, 0x6F, 0xD9);
const QColor kMutedText(0x4A, 0x5A, 0x70);
const QColor kCardBorder(0xC9, 0xDC, 0xF5);
const QColor kArrowBlue(0x8D, 0xB7, 0xEE);

struct TStep {
  // The path is relative to the assets folder passed to PaintIntroPicture.
  const char* picture;  // SVG in the assets folder
  QString caption;
  QString description;
};

QFont TextFont(int pixels, QFont::Weight weight) {
  QFont font(TextFamily);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

void PaintBackground(QPainter& painter) {
  QLinearGradient ground(0, 0, 0, kHeight);
  ground.setColorAt(0, QColor(0xF7, 0xFA, 0xFF));
  ground.setColorAt(1, QColor(0xE3, 0xED, 0xFA));
  painter.fillRect(QRect(0, 0, kWidth, kHeight), ground);
}

void PaintHeader(QPainter& painter, const QString& assets) {
  // The 44 px icon fills x 24–68, so both header text lines start at x 80.
  painter.drawImage(QPoint(24, 18), RenderSvg(assets + "/app/vidora.svg", 44, 44));
  painter.setPen(kTitleBlue);
  painter.setFont(TextFont(20, QFont::Bold));
  painter.drawText(QRect(80, 16, 450, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8("欢迎使用 Vidora 视频转换器"));
  painter.setPen(kMutedText);
  painter.setFont(TextFont(13, QFont::Normal));
  painter.drawText(QRect(80, 44, 450, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8("只需三步，就能把视频和音频转换成想要的格式"));
}

void PaintCard(QPainter& painter, const QRect& card, int number, const TStep& step,
               const QString& assets) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1E, 0x6F, 0xD9, 28));
  // The shadow is a faint accent blue (alpha 28) shifted 2 px down and drawn first, so the card
  // covers all of it but a 2 px band below.
  painter.drawRoundedRect(card.translated(0, 2), 10, 10);
  painter.setPen(QPen(kCardBorder, 1));
  painter.setBrush(Qt::white);
  // The half-pixel inset puts the 1 px border on pixel centres, so with antialiasing it stays one
  // sharp line inside the card.
  painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

  const QRect badge(card.x() + 10, card.y() + 10, 22, 22);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kAccentBlue);
  painter.drawEllipse(badge);
  painter.setPen(Qt::white);
  painter.setFont(TextFont(13, QFont::Bold));
  painter.drawText(badge, Qt::AlignCenter, QString::number(number));

  // card.center().x() - 24 centres the 48 px icon, which takes y 18–66 inside the card, above the
  // caption at 72–96.
  painter.drawImage(QPoint(card.center().x() - 24, card.y() + 18),
                    RenderSvg(assets + "/" + step.picture, 48, 48));
  painter.setPen(kTitleBlue);
  painter.setFont(TextFont(15, QFont::Bold));
  painter.drawText(QRect(card.x(), card.y() + 72, card.width(), 24), Qt::AlignCenter, step.caption);
  painter.setPen(kMutedText);
  painter.setFont(TextFont(12, QFont::Normal));
  // With a 150 px card the description box is 42 px tall from y + 100, with 12 px side padding; it
  // wraps at the hand-placed line breaks.
  painter.drawText(QRect(card.x() + 12, card.y() + 100, card.width() - 24, card.height() - 108),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, step.description);
}

void PaintArrow(QPainter& painter, QPointF tip) {
  QPainterPath chevron;
  chevron.moveTo(tip + QPointF(-7, -9));
  chevron.lineTo(tip);
  chevron.lineTo(tip + QPointF(-7, 9));
  painter.setPen(QPen(kArrowBlue, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevron);
}

}  // namespace

QImage PaintIntroPicture(const QString& assets) {
  // Lines are broken by hand so that no line ends in the middle of a word.
  const TStep steps[] = {
      {"intro/step-add.svg", QString::fromUtf8("添加文件"),
       QString::fromUtf8("点击“添加文件”按钮\n或把视频拖到这里")},
      {"intro/step-format.svg", QString::fromUtf8("选择格式"),
       QString::fromUtf8("在下方“输出格式”中\n选择要转换成的格式")},
      {"intro/step-start.svg", QString::fromUtf8("开始转换"),
       QString::fromUtf8("点击右下角的“开始”\n文件保存到输出目录")},
  };
  // PaintBackground fills every pixel, so the image's uninitialised data never shows.
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  PaintBackground(painter);
  PaintHeader(painter, assets);

  // Cards start at x 24, 202 and 380, and the last ends at 531 of 556.
  constexpr int cardWidth = 152, cardHeight = 150, gap = 26, top = 86;
  for (int i = 0; i < 3; ++i) {
    const QRect card(24 + i * (cardWidth + gap), top, cardWidth, cardHeight);
    PaintCard(painter, card, i + 1, steps[i], assets);
    // The first chevron's tip is at x 175 + 13 + 4 = 192, 10 px before the next card at 202, and
    // at y 86 + 75 = 161, the cards' middle.
    if (i < 2) PaintArrow(painter, QPointF(card.right() + gap / 2.0 + 4, top + cardHeight / 2.0));
  }
  painter.setPen(QColor(0x6A, 0x7F, 0x99));
  painter.setFont(TextFont(12, QFont::Normal));
  // The footer spans y 252–276, 16 px below the cards, centred across the full width.
  painter.drawText(QRect(0, top + cardHeight + 16, kWidth, 24), Qt::AlignCenter,
                   QString::fromUtf8("支持 MP4、MKV、AVI、WebM、MP3 等常见格式，也能转换 DVD 光盘"));
  return image;
}

}  // namespace vidora::pictures
