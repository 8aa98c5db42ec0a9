// Painting the shipped pictures at build time: SVG sources rendered to the
// sizes the program uses, format badges (an SVG tile with a text label), the
// introduction picture (Chinese text painted with Qt), and the contact sheet
// of everything in a resource package.
//
// Text is painted with the CJK font the project installs ("Noto Sans CJK
// SC"), never left to SVG text, so that every glyph renders the same on every
// build machine.  Every function throws std::runtime_error naming the file
// it could not read or write.
#pragma once

#include <QImage>
#include <QString>

namespace vidora::pictures {

// The font family of every painted text.
inline constexpr const char* TextFamily = "Noto Sans CJK SC";

// Fails unless the text font is installed (a missing font would silently
// paint boxes instead of Chinese characters).
void RequireTextFont();

// An SVG file rendered into a transparent square (or width x height) picture.
QImage RenderSvg(const QString& svgPath, int width, int height);

// A 32 x 32 catalogue icon: the tile of `tileSvg` with `label` painted in
// white across its lower part, in the largest size (11 px down to 7 px)
// that fits.
QImage RenderBadge(const QString& tileSvg, const QString& label);

// The 556 x 300 introduction picture telling a new user how to start: add
// files, choose a format, press start.  `assets` is the assets folder (the
// step pictures and the logo are SVG files there).
QImage PaintIntroPicture(const QString& assets);

// One picture per package file, grouped by folder, each at its own size on
// a light and on a dark ground and magnified 3x, with its path: the contact
// sheet that shows at one glance whether a picture is cut, boxed or blurred.
QImage PaintContactSheet(const QString& packagePath);

// Saves a picture (PNG, or BMP with 24-bit pixels when the name ends in
// ".bmp"), creating its folder.
void SavePicture(const QImage& image, const QString& path);

}  // namespace vidora::pictures
