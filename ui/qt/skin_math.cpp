#include "ui/qt/skin_math.h"

#include <QFile>
#include <QVector>
#include <QtEndian>

#include <cstdlib>

namespace skin {

float ProgressFraction(int lower, int upper, int pos) {
    const int64_t span = int64_t(upper) - lower;
    if (span < 1)
        return 0.0f;
    float fraction = float(int64_t(pos) - lower) / float(span);
    if (fraction < 0.0f)
        fraction = 0.0f;
    if (fraction > 1.0f)
        fraction = 1.0f;
    return fraction;
}

QRect ProgressFillRect(int width, int height, float fraction) {
    const int max_width = width > 10 ? width - 10 : 0;
    const int bar_height = height > 8 ? height - 8 : 0;
    if (!(fraction > 0.0f) || max_width <= 0 || bar_height <= 0)
        return {};
    int w = int(float(max_width) * fraction + 0.5f);
    if (w < 1)
        w = 1;
    return QRect(5, 4, w, bar_height);
}

QRect ProgressTextRect(int width, int height) {
    return QRect(9, 2, width - 18, height - 4);
}

bool ReadBmpSize(const QString& path, int& width, int& height) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(18))
        return false;
    uchar fields[8];
    if (file.read(reinterpret_cast<char*>(fields), 8) != 8)
        return false;
    const int32_t w = qFromLittleEndian<int32_t>(fields);
    const int32_t h = qFromLittleEndian<int32_t>(fields + 4);
    // A control larger than any screen is a broken file, not a picture.
    constexpr int32_t kLimit = 16384;
    if (w <= 0 || w > kLimit || h == 0 || h < -kLimit || h > kLimit)
        return false;
    width = w;
    height = std::abs(h);
    return true;
}

QImage PrepareBackground(const QImage& picture) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return {};
    // Non-premultiplied ARGB keeps the stored colour of transparent pixels; dropping alpha by
    // hand afterwards shows exactly those values.
    const bool has_alpha = picture.hasAlphaChannel();
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(kWindowWidth, kWindowHeight)) {
        // Pictures with alpha scale by plain pixel selection, so that no colour of a
        // transparent pixel leaks into its neighbours; opaque ones scale smoothly.
        image = image.scaled(kWindowWidth, kWindowHeight, Qt::IgnoreAspectRatio,
                             has_alpha ? Qt::FastTransformation : Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

QRegion RegionFromImage(const QImage& picture) {
    if (picture.isNull())
        return {};
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    constexpr QRgb kMagenta = 0xffff00ffu;
    // Rows top to bottom, runs left to right: the y-x banded order that setRects takes as is.
    QVector<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && (line[x] | 0xff000000u) == kMagenta)
                ++x;
            const int x0 = x;
            while (x < image.width() && (line[x] | 0xff000000u) != kMagenta)
                ++x;
            if (x > x0)
                runs.append(QRect(x0, y, x - x0, 1));
        }
    }
    QRegion region;
    if (!runs.isEmpty())
        region.setRects(runs.constData(), int(runs.size()));
    return region;
}

} // namespace skin
