// The drawn icon and its files, decoded by Qt's own PNG and ICO readers; the pixels the build
// compiled into the Qt window, read as Qt reads them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <cmath>
#include <vector>

#include "IconFiles.h"
#include "IconPainter.h"
#include "IconPixels.h"

namespace zephrane::icon {
namespace {

constexpr int kSizes[] = {16, 32, 48, 256};
// The divisors of the four shade copies of every strip the program writes.
constexpr double kShadeDivisors[] = {1.3, 2.1, 2.9, 3.7};

QByteArray ToBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Qt's ICO reader goes through premultiplied pixels: where the icon is partly transparent, its
// colours come back rounded, and where it is transparent they are gone.
enum class Decoder { kExact, kPremultiplied };

void ExpectSamePixels(const QImage& decoded, const IconImage& icon, Decoder decoder) {
    ASSERT_EQ(decoded.size(), QSize(icon.size, icon.size));
    const QImage image = decoded.convertToFormat(QImage::Format_ARGB32);
    int wrong = 0;
    for (int y = 0; y < icon.size; ++y)
        for (int x = 0; x < icon.size; ++x) {
            const std::uint8_t* p = icon.pixel(x, y);
            const QRgb got = image.pixel(x, y);
            if (decoder == Decoder::kExact || p[3] == 255) {
                wrong += got != qRgba(p[0], p[1], p[2], p[3]);
            } else if (qAlpha(got) != p[3]) {
                ++wrong;
            } else if (p[3] > 0) {
                const int tolerance = 255 / p[3] + 1;
                wrong += std::abs(qRed(got) - p[0]) > tolerance ||
                         std::abs(qGreen(got) - p[1]) > tolerance ||
                         std::abs(qBlue(got) - p[2]) > tolerance;
            }
        }
    EXPECT_EQ(wrong, 0) << "of " << icon.size << " x " << icon.size;
}

TEST(IconPainter, GradientAboveAndBelowTheStripInRoundedCorners) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        const IconImage icon = PaintIcon(size);
        ASSERT_EQ(icon.rgba.size(), std::size_t(size) * size * 4);
        const StripLayout strip = LayoutFor(size);
        const int middle = size / 2;
        // Red at the top fading into blue at the bottom, no green, as the background picture.
        const std::uint8_t* top = icon.pixel(middle, 1);
        const std::uint8_t* bottom = icon.pixel(middle, size - 2);
        EXPECT_GE(top[0], 230);
        EXPECT_LE(top[2], 25);
        EXPECT_LE(bottom[0], 55);
        EXPECT_GE(bottom[2], 200);
        EXPECT_EQ(top[1] + bottom[1], 0);
        for (int y = 1; y < strip.top - 1; ++y)
            EXPECT_GE(icon.pixel(middle, y - 1)[0], icon.pixel(middle, y)[0]) << "row " << y;
        EXPECT_EQ(icon.pixel(0, 0)[3], 0);
        EXPECT_EQ(icon.pixel(size - 1, size - 1)[3], 0);
        EXPECT_EQ(icon.pixel(middle, 0)[3], 255);
        EXPECT_EQ(icon.pixel(0, middle)[3], 255);
    }
}

// Tiles 1 to 4 are tile 0 shaded as the program shades a strip, so each is darker.
TEST(IconPainter, StripIsTheTextureAndItsFourShades) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        const IconImage icon = PaintIcon(size);
        const StripLayout strip = LayoutFor(size);
        ASSERT_GT(strip.bottom - strip.top, size / 3);
        for (int tile = 1; tile < 5; ++tile) {
            const int width = strip.tileEdges[tile + 1] - strip.tileEdges[tile];
            ASSERT_GE(width, size / 5);
            for (int y = strip.top; y < strip.bottom; ++y)
                for (int u = 0; u < std::min(width, strip.tileEdges[1]); ++u) {
                    const std::uint8_t* source = icon.pixel(u, y);
                    const std::uint8_t* shade = icon.pixel(strip.tileEdges[tile] + u, y);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(shade[c], std::lround(source[c] / kShadeDivisors[tile - 1]))
                            << "tile " << tile << " at " << u << ", " << y;
                }
        }
        // The texture is not flat: mortar and bricks.
        const std::uint8_t* first = icon.pixel(0, strip.top);
        bool varies = false;
        for (int y = strip.top; y < strip.bottom; ++y)
            for (int x = 0; x < strip.tileEdges[1]; ++x)
                varies = varies || icon.pixel(x, y)[1] != first[1];
        EXPECT_TRUE(varies);
    }
}

TEST(IconPainter, RefusesSizesOutsideTheIconRange) {
    EXPECT_THROW(PaintIcon(8), std::invalid_argument);
    EXPECT_THROW(PaintIcon(512), std::invalid_argument);
}

TEST(IconFiles, PngDecodesToThePaintedPixels) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        const IconImage icon = PaintIcon(size);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(ToBytes(EncodePng(icon)), "PNG"));
        ExpectSamePixels(decoded, icon, Decoder::kExact);
    }
}

// The window shows these pixels as they are, with no decoder in between.
TEST(IconFiles, CompiledPixelsAreThePaintedOnesInQtsLayout) {
    const std::span<const IconPixels> compiled = ProgramIcons();
    ASSERT_EQ(compiled.size(), std::size(kSizes));
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        SCOPED_TRACE(kSizes[i]);
        ASSERT_EQ(compiled[i].size, kSizes[i]);
        const QImage image(reinterpret_cast<const uchar*>(compiled[i].argb), kSizes[i], kSizes[i],
                           QImage::Format_ARGB32);
        ExpectSamePixels(image, PaintIcon(kSizes[i]), Decoder::kExact);
    }
}

// What Windows reads: the directory with 0 for 256 pixels, bitmaps of twice the height for the
// small sizes and a PNG for the large one; and every image decodes to the painted pixels.
TEST(IconFiles, IcoHoldsEverySizeAsWindowsExpects) {
    std::vector<IconImage> icons;
    for (int size : kSizes) icons.push_back(PaintIcon(size));
    const QByteArray ico = ToBytes(EncodeIco(icons));
    const char* data = ico.constData();
    ASSERT_GE(ico.size(), 6 + 16 * 4);
    EXPECT_EQ(qFromLittleEndian<quint16>(data + 2), 1);
    ASSERT_EQ(qFromLittleEndian<quint16>(data + 4), 4);
    qint64 end = 6 + 16 * 4;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kSizes[i]);
        const char* entry = data + 6 + 16 * i;
        EXPECT_EQ(quint8(entry[0]), kSizes[i] % 256);
        EXPECT_EQ(quint8(entry[1]), kSizes[i] % 256);
        EXPECT_EQ(qFromLittleEndian<quint16>(entry + 6), 32);
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        ASSERT_EQ(offset, end) << "images follow one another";
        end += length;
        ASSERT_LE(end, ico.size());
        const QByteArray image = ico.mid(offset, length);
        if (kSizes[i] == 256) {
            EXPECT_TRUE(image.startsWith("\x89PNG"));
        } else {
            EXPECT_EQ(qFromLittleEndian<quint32>(image.constData()), 40u);
            EXPECT_EQ(qFromLittleEndian<qint32>(image.constData() + 8), 2 * kSizes[i]);
            const int maskStride = (kSizes[i] + 31) / 32 * 4;
            EXPECT_EQ(length, 40u + kSizes[i] * kSizes[i] * 4 + maskStride * kSizes[i]);
        }
    }
    EXPECT_EQ(end, ico.size());

    QBuffer buffer;
    buffer.setData(ico);
    QImageReader reader(&buffer, "ico");
    ASSERT_EQ(reader.imageCount(), 4) << reader.errorString().toStdString();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kSizes[i]);
        ASSERT_TRUE(reader.jumpToImage(i));
        ExpectSamePixels(reader.read(), icons[i], Decoder::kPremultiplied);
    }
}

}  // namespace
}  // namespace zephrane::icon
