#pragma once
// Drawing arithmetic of the launcher window, kept apart from the widgets so that it can be
// checked without a screen: progress bar geometry, button sizes read from bitmap files, the
// background scaling and the window shape cut from the fallback picture.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

namespace skin {

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 600;

// The done fraction of a progress bar: (pos - lower) / (upper - lower) in single precision,
// 0 for a range narrower than 1, limited to [0, 1].
float ProgressFraction(int lower, int upper, int pos);

// Where the fill picture goes in a bar of width x height at `fraction`: x = 5, y = 4, height
// height - 8, width the rounded share of width - 10 (at least 1). Empty when nothing is filled.
QRect ProgressFillRect(int width, int height, float fraction);

// The status text's rectangle: the bar shrunk by 9 pixels left and right, 2 top and bottom.
QRect ProgressTextRect(int width, int height);

// The five shadow copies of the status text, in drawing order.
constexpr QPoint kProgressShadowOffsets[5] = {{0, 1}, {1, 0}, {1, 1}, {0, -1}, {-1, 0}};

// Reads the width and height fields of a BMP file's information header (bytes 18 to 25, two
// little-endian signed 32-bit ints). A top-down bitmap stores a negative height; the size is its
// magnitude. False when the file cannot be read or the size is not a usable one.
bool ReadBmpSize(const QString& path, int& width, int& height);

// The background as shown: exactly 1024 x 600, opaque, colour values as stored (alpha is
// ignored, so a fully transparent pixel shows its stored colour). Other sizes are stretched
// without keeping the aspect ratio. A null image for a null or empty input.
QImage PrepareBackground(const QImage& picture);

// The window shape of the fallback picture: every pixel that is not exactly RGB(255, 0, 255),
// in the picture's own size.
QRegion RegionFromImage(const QImage& picture);

} // namespace skin
