#include "platform/qt/QtPictureIo.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <system_error>

namespace zephrane {

namespace {

using Action = PictureError::Action;

QString QtName(const std::filesystem::path& file) {
    return QFile::decodeName(file.c_str());
}

std::string Text(const QString& text) {
    return text.toStdString();
}

}  // namespace

Image QtPictureIo::Load(const std::filesystem::path& file, int maxWidth, int maxHeight) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        throw PictureError(Action::Load, file, "it does not exist");
    if (std::filesystem::is_directory(status))
        throw PictureError(Action::Load, file, "it is a folder, not a picture");

    QFile input(QtName(file));
    if (!input.open(QIODevice::ReadOnly))
        throw PictureError(Action::Load, file,
                           "it cannot be read (" + Text(input.errorString()) + ")");

    // Told apart by content, whatever the name says; EXIF orientation is not applied.
    QImageReader reader(&input);
    reader.setAutoTransform(false);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "bmp")
        throw PictureError(Action::Load, file, "it is neither a JPEG nor a bitmap picture");

    const QSize size = reader.size();
    if (size.isValid())
        reader.setClipRect(
            QRect(0, 0, std::min(size.width(), maxWidth), std::min(size.height(), maxHeight)));
    QImage decoded = reader.read();
    if (decoded.isNull())
        throw PictureError(
            Action::Load, file,
            "its picture data cannot be decoded (" + Text(reader.errorString()) + ")");

    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    Image image(std::min(rgb.width(), maxWidth), std::min(rgb.height(), maxHeight));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* source = rgb.constScanLine(y);
        ColourValue* target = image.row(y);
        for (int x = 0; x < image.width(); ++x, source += 3)
            target[x] = Rgb(source[0], source[1], source[2]);
    }
    return image;
}

QImage ToQImage(const Image& image) {
    QImage rgb(image.width(), image.height(), QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        const ColourValue* source = image.row(y);
        uchar* target = rgb.scanLine(y);
        for (int x = 0; x < image.width(); ++x, target += 3) {
            target[0] = RedOf(source[x]);
            target[1] = GreenOf(source[x]);
            target[2] = BlueOf(source[x]);
        }
    }
    return rgb;
}

void QtPictureIo::Save(const std::filesystem::path& file, const Image& image) {
    const QImage rgb = ToQImage(image);

    // QSaveFile writes beside the target and renames over it only once everything is written.
    QSaveFile output(QtName(file));
    if (!output.open(QIODevice::WriteOnly))
        throw PictureError(Action::Save, file, Text(output.errorString()));
    QImageWriter writer(&output, "bmp");
    if (!writer.write(rgb)) {
        output.cancelWriting();
        throw PictureError(Action::Save, file, Text(writer.errorString()));
    }
    if (!output.commit()) throw PictureError(Action::Save, file, Text(output.errorString()));
}

}  // namespace zephrane
