/*
 * Loading hands the file and the caller's size limits straight to LoadPicture. Saving turns the
 * Image into a QImage, encodes that as a bitmap into a byte array and gives the finished bytes to
 * ReplaceFile, so an encoding that fails throws PictureError with the old file still in place.
 */
#include "platform/qt/QtPictureIo.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "platform/qt/AtomicFile.h"
#include "platform/qt/PictureDecoding.h"

namespace zephrane {

Image QtPictureIo::Load(const std::filesystem::path& file, int maxWidth, int maxHeight) {
    return LoadPicture(file, maxWidth, maxHeight);
}

QImage ToQImage(const Image& image) {
    // The new QImage's pixels start uninitialised, so the loops must write each one; qRgb sets the
    // alpha byte to 255.
    QImage rgb(image.width(), image.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const ColourValue* source = image.row(y);
        auto* target = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            target[x] = qRgb(RedOf(source[x]), GreenOf(source[x]), BlueOf(source[x]));
    }
    return rgb;
}

void QtPictureIo::Save(const std::filesystem::path& file, const Image& image) {
    // The bitmap is made in memory first, so the file is only touched by the atomic replacement.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(ToQImage(image)))
        throw PictureError(
            PictureError::Action::Save, file,
            "the bitmap cannot be made (" + writer.errorString().toStdString() + ")");
    ReplaceFile(file, std::span<const char>(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace zephrane
