// Checks the sixteen bitmaps an install run wrote into a game folder.
//
//   check-game-folder strips GAME [RRGGBB]
//                                     every strip is its tile 0 and four shades of it, with
//                                     column 500 and row 100 in one colour (RRGGBB if given), the
//                                     background the gradient, all uncompressed 24-bit bitmaps;
//                                     where the JPEG source is still there, tile 0 is close to it
//   check-game-folder same GAME OTHER the sixteen bitmaps of both folders are pixel-identical
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int failures = 0;

void Fail(const QString& file, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(what));
    ++failures;
}

// The game's names, kept apart from the installer's list, so that a wrong name there fails here.
QStringList Bitmaps() {
    QStringList files{"Graphics/X.bmp"};
    for (int i = 1; i <= 7; ++i)
        files << QString("Graphics/Real/%1.bmp").arg(i) << QString("Graphics/Wierd/%1.bmp").arg(i);
    return files << "Graphics/Background.bmp";
}

// Reads a bitmap, insisting on the uncompressed 24-bit layout the installer promises.
QImage ReadBitmap(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(path, "missing");
        return {};
    }
    const QByteArray header = file.read(54);
    if (header.size() < 54 || !header.startsWith("BM") ||
        qFromLittleEndian<quint16>(header.constData() + 28) != 24 ||
        qFromLittleEndian<quint32>(header.constData() + 30) != 0) {
        Fail(path, "not an uncompressed 24-bit bitmap");
        return {};
    }
    file.seek(0);
    QImageReader reader(&file, "bmp");
    QImage image = reader.read();
    if (image.isNull()) Fail(path, "undecodable: " + reader.errorString());
    return image.convertToFormat(QImage::Format_RGB32);
}

void CheckStrip(const QString& game, const QString& name, QRgb& edge) {
    const QString path = game + "/" + name;
    const QImage strip = ReadBitmap(path);
    if (strip.isNull()) return;
    if (strip.size() != QSize(501, 101)) return Fail(path, "not 501 x 101");

    float divisor = 1.3f;
    for (int copy = 1; copy <= 4; ++copy, divisor += 0.8f) {
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 100; ++y) {
                const QRgb source = strip.pixel(x, y);
                const auto shade = [&](int v) { return int(std::lround(v / double{divisor})); };
                const QRgb expected =
                    qRgb(shade(qRed(source)), shade(qGreen(source)), shade(qBlue(source)));
                if (strip.pixel(100 * copy + x, y) != expected)
                    return Fail(path, QString("shade %1 wrong at %2,%3").arg(copy).arg(x).arg(y));
            }
        }
    }
    // Column 500 and row 100 keep the surface's background colour from a 100 x 100 source.
    if (edge == 0) edge = strip.pixel(500, 0);
    for (int y = 0; y < 101; ++y)
        if (strip.pixel(500, y) != edge)
            return Fail(path, QString("column 500 is %1, not the background %2")
                                  .arg(strip.pixel(500, y) & 0xFFFFFF, 6, 16)
                                  .arg(edge & 0xFFFFFF, 6, 16));
    for (int x = 0; x < 501; ++x)
        if (strip.pixel(x, 100) != edge) return Fail(path, "row 100 is not the background");

    // JPEG decoders differ a little, most at sharp edges; a swapped or lost channel is far off
    // everywhere.
    QString jpeg = path;
    jpeg.replace(jpeg.size() - 3, 3, "jpg");
    if (!QFile::exists(jpeg)) return;
    const QImage source = QImage(jpeg).convertToFormat(QImage::Format_RGB32);
    long total = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const QRgb a = source.pixel(x, y), b = strip.pixel(x, y);
            total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                     std::abs(qBlue(a) - qBlue(b));
        }
    const double mean = total / 30000.0;
    std::printf("%s: tile 0 differs from the JPEG by %.2f on average\n", qPrintable(name), mean);
    if (mean > 8) Fail(path, QString("tile 0 is %1 away from the JPEG source").arg(mean));
}

void CheckBackground(const QString& game) {
    const QString path = game + "/Graphics/Background.bmp";
    const QImage background = ReadBitmap(path);
    if (background.isNull()) return;
    if (background.size() != QSize(320, 240)) return Fail(path, "not 320 x 240");
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (background.pixel(x, y) != qRgb(255 - y, 0, y))
                return Fail(path, QString("wrong at %1,%2").arg(x).arg(y));
}

void CheckSame(const QString& game, const QString& other) {
    for (const QString& name : Bitmaps()) {
        const QImage a = ReadBitmap(game + "/" + name);
        const QImage b = ReadBitmap(other + "/" + name);
        if (a.isNull() || b.isNull()) continue;
        if (a != b) Fail(name, "differs between " + game + " and " + other);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "strips" && (argc == 3 || argc == 4)) {
        const QString game = QString::fromLocal8Bit(argv[2]);
        QRgb edge = argc == 4 ? 0xFF000000 | QString(argv[3]).toUInt(nullptr, 16) : 0;
        const QStringList names = Bitmaps();
        for (int i = 0; i < 15; ++i) CheckStrip(game, names[i], edge);
        CheckBackground(game);
    } else if (mode == "same" && argc == 4) {
        CheckSame(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } else {
        std::fprintf(stderr, "usage: %s strips GAME [RRGGBB] | same GAME OTHER\n", argv[0]);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
