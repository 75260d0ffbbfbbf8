/*
 * Checks the skin helpers: progress fill, text and shadow placement, shapes cut from magenta
 * pixels, background preparation and BMP size reading. Each test builds its inputs in memory or in
 * a TempDir and compares exact rectangles or pixels. A change in a rounding or size rule therefore
 * shows up as one named failing case.
 */
#include "ui/qt/skin_math.h"

#include <QFile>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// One progress case: the bar size, the range and the position, with the rectangle ProgressFillRect
// should return.
struct FillCase {
    int width, height, lower, upper, pos;
    QRect expected; // empty: no fill
};

TEST(ProgressGeometry, FillWidthFollowsTheRoundedShareOfTheInnerBar) {
    // From the full case, a 346 x 19 bar has an inner bar at 5,4 that is 336 wide and 11 high, so
    // 5 pixels are taken on each side and 4 at the top and bottom; the fill width is the rounded
    // fraction of 336.
    const FillCase cases[] = {
        {346, 19, 0, 100, 50, QRect(5, 4, 168, 11)},  // 336 * 0.5 + 0.5 = 168.5 -> 168
        {346, 19, 0, 1000, 1, QRect(5, 4, 1, 11)},    // tiny share still shows one pixel
        {346, 19, 0, 100, 100, QRect(5, 4, 336, 11)}, // full
        {346, 19, 0, 100, 0, QRect()},                // at the lower end: nothing
        {346, 19, 7, 7, 7, QRect()},                  // empty range: nothing, whatever the pos
        {346, 19, -50, 0, 0, QRect(5, 4, 336, 11)},   // negative range, position at the top
        {346, 19, 0, 100, 150, QRect(5, 4, 336, 11)}, // beyond the range counts as full
        {10, 19, 0, 100, 50, QRect()},                // too narrow for an inner bar
        {346, 8, 0, 100, 50, QRect()},                // too low for an inner bar
    };
    for (const FillCase& c : cases) {
        // The fraction and the rectangle come from two calls, so these cases test
        // ProgressFraction's range handling and ProgressFillRect's rounding together.
        const QRect fill = skin::ProgressFillRect(c.width, c.height,
                                                  skin::ProgressFraction(c.lower, c.upper, c.pos));
        // The streamed values show which case failed.
        EXPECT_EQ(fill, c.expected)
            << c.width << "x" << c.height << " " << c.lower << ".." << c.upper << " @" << c.pos;
    }
}

TEST(ProgressGeometry, TextRectAndShadowOffsets) {
    // A QRect built from two corners includes both, so this rectangle spans columns 9 to 336 and
    // rows 2 to 16.
    EXPECT_EQ(skin::ProgressTextRect(346, 19), QRect(QPoint(9, 2), QPoint(336, 16))); // 9,2,337,17
    // The five shadow offsets are compared in order: below, right, below-right, above and left.
    const QPoint expected[] = {{0, 1}, {1, 0}, {1, 1}, {0, -1}, {-1, 0}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(skin::kProgressShadowOffsets[i], expected[i]);
}

// Uses a 32-bit RGB format, so setPixel and pixel round-trip exact colours for the comparisons.
QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(MagentaShape, OnlyExactMagentaIsAHole) {
    QImage picture = Filled(40, 30, qRgb(10, 20, 30));
    picture.setPixel(5, 5, qRgb(255, 0, 255));
    // Each of these pixels differs from magenta by one in a single channel, so each must stay
    // inside the shape.
    picture.setPixel(6, 5, qRgb(254, 0, 255));
    picture.setPixel(7, 5, qRgb(255, 1, 255));
    picture.setPixel(8, 5, qRgb(255, 0, 254));
    const QRegion shape = skin::RegionFromImage(picture);
    EXPECT_FALSE(shape.contains(QPoint(5, 5)));
    for (int x : {6, 7, 8, 0, 39})
        EXPECT_TRUE(shape.contains(QPoint(x, 5))) << x;
    // The shape has the picture's size, so a smaller picture cuts the window down.
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 40, 30));
    // Points just past the right and bottom edges lie outside, because the region stops at the
    // picture's size.
    EXPECT_FALSE(shape.contains(QPoint(40, 0)));
    EXPECT_FALSE(shape.contains(QPoint(0, 30)));
}

TEST(MagentaShape, ManyRunsAndAllMagenta) {
    // A checkerboard of 1-pixel runs: far more than any batch, same shape pixel for pixel.
    QImage picture = Filled(200, 50, qRgb(0, 0, 0));
    // Odd rows start at column 1, so every row alternates between hole and solid pixel and no two
    // holes touch in a row.
    for (int y = 0; y < 50; ++y)
        for (int x = (y % 2); x < 200; x += 2)
            picture.setPixel(x, y, qRgb(255, 0, 255));
    const QRegion shape = skin::RegionFromImage(picture);
    int inside = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool hole = picture.pixel(x, y) == qRgb(255, 0, 255);
            EXPECT_EQ(shape.contains(QPoint(x, y)), !hole);
            inside += !hole;
        }
    // Half of the 200 x 50 pixels are solid, which gives 5000.
    EXPECT_EQ(inside, 5000);
    // A picture made only of magenta gives an empty region.
    EXPECT_TRUE(skin::RegionFromImage(Filled(30, 20, qRgb(255, 0, 255))).isEmpty());
}

TEST(BackgroundPicture, ExactSizeKeptOtherSizesStretched) {
    QImage exact = Filled(1024, 600, qRgb(1, 2, 3));
    exact.setPixel(1023, 599, qRgb(200, 100, 50));
    // A 1024 x 600 picture already has the target size, so it comes back unscaled; the
    // bottom-right pixel proves it.
    const QImage kept = skin::PrepareBackground(exact);
    ASSERT_EQ(kept.size(), QSize(1024, 600));
    EXPECT_EQ(kept.pixel(1023, 599), qRgb(200, 100, 50));

    // Left half red, right half blue; stretched without keeping the aspect ratio.
    QImage small(64, 10, QImage::Format_RGB32);
    small.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 32; x < 64; ++x)
            small.setPixel(x, y, qRgb(0, 0, 255));
    const QImage stretched = skin::PrepareBackground(small);
    ASSERT_EQ(stretched.size(), QSize(1024, 600));
    // Points near the left and right edges stay red and blue after stretching 64 x 10 to 1024 x
    // 600; sampling away from the middle avoids blended pixels.
    EXPECT_EQ(stretched.pixel(10, 590), qRgb(255, 0, 0));
    EXPECT_EQ(stretched.pixel(1013, 10), qRgb(0, 0, 255));
    // A null picture stays null instead of being scaled.
    EXPECT_TRUE(skin::PrepareBackground(QImage()).isNull());
}

TEST(BackgroundPicture, TransparentPixelShowsItsStoredColour) {
    TempDir dir;
    QImage picture(1024, 600, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    picture.setPixel(100, 100, qRgba(200, 150, 100, 0));
    const QString path = QString::fromStdString(dir.file("bg.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    QImage loaded;
    ASSERT_TRUE(loaded.load(path, "PNG"));
    const QImage shown = skin::PrepareBackground(loaded);
    // The pixel with alpha 0 must come out with its stored colour 200,150,100, not blended and not
    // black.
    EXPECT_EQ(shown.pixel(100, 100), qRgb(200, 150, 100));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(10, 20, 30));
}

TEST(BmpHeader, SizeReadFromTheInformationHeader) {
    TempDir dir;
    // Builds a 30-byte header: "BM", then width and height as little-endian 32-bit values at
    // offsets 18 and 22, as in the BMP information header; every other byte is zero.
    const auto header = [](int32_t w, int32_t h) {
        std::string bytes(30, '\0');
        bytes[0] = 'B';
        bytes[1] = 'M';
        for (int i = 0; i < 4; ++i) {
            // Converting to uint32_t first makes the shifts well defined for a negative height
            // such as -50.
            bytes[18 + i] = char((uint32_t(w) >> (8 * i)) & 0xff);
            bytes[22 + i] = char((uint32_t(h) >> (8 * i)) & 0xff);
        }
        return bytes;
    };
    // A height of -50 gives 50, a width of 0 or 100000 is rejected, and a 20-byte file is too
    // short to hold the fields.
    struct Case {
        std::string content;
        bool ok;
        int w, h;
    } cases[] = {
        {header(120, 50), true, 120, 50},    {header(120, -50), true, 120, 50}, // top-down rows
        {header(0, 50), false, 0, 0},        {header(100000, 50), false, 0, 0},
        {std::string(20, 'x'), false, 0, 0}, // cut short
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so no case sees another's bytes.
        const QString path = QString::fromStdString(dir.write("b.bmp", c.content));
        int w = 0, h = 0;
        EXPECT_EQ(skin::ReadBmpSize(path, w, h), c.ok);
        // The size is checked only when the read succeeds.
        if (c.ok) {
            EXPECT_EQ(QSize(w, h), QSize(c.w, c.h));
        }
    }
    int w = 0, h = 0;
    // A file that does not exist also returns false.
    EXPECT_FALSE(skin::ReadBmpSize(QString::fromStdString(dir.file("missing.bmp")), w, h));
}

} // namespace
