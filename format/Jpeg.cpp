// JPEG through libjpeg-turbo. Every warning of the decoder means the data is damaged, and a
// damaged texture must not pass for a whole one; so the first warning ends the decoding, and the
// whole file is decoded (the rows below the kept part only entropy-decoded) to find them.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "format/PictureFormat.h"
#include "picture/PictureIo.h"

namespace zephrane::detail {

namespace {

using Action = PictureError::Action;

// Real progressive files use about ten scans; thousands are a known way to make decoding crawl.
constexpr int kMaxScans = 500;

struct Decoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool damaged = false;
};

Decoder& DecoderOf(j_common_ptr info) {
    // The decompress struct is Decoder's first member, so the two share their address.
    return *reinterpret_cast<Decoder*>(info);
}

[[noreturn]] void Fail(j_common_ptr info) {
    Decoder& decoder = DecoderOf(info);
    (*info->err->format_message)(info, decoder.message);
    std::longjmp(decoder.jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    // A revision number newer than the decoder knows says nothing about the pixels.
    if (level >= 0 || info->err->msg_code == JWRN_JFIF_MAJOR) return;
    DecoderOf(info).damaged = true;
    Fail(info);
}

void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMaxScans) return;
    Decoder& decoder = DecoderOf(info);
    std::snprintf(decoder.message, sizeof decoder.message, "it has more than %d scans", kMaxScans);
    decoder.damaged = true;
    std::longjmp(decoder.jump, 1);
}

// The functions below call libjpeg between setjmp and a possible longjmp; they hold no object
// with a destructor, so the jump skips nothing that needs one.

bool ReadHeader(Decoder* d, std::FILE* stream) {
    if (setjmp(d->jump)) return false;
    jpeg_stdio_src(&d->info, stream);
    jpeg_read_header(&d->info, TRUE);
    return true;
}

// What libjpeg allocates for the whole picture: the coefficients of every block when the file
// has more than one scan, otherwise a few rows of samples.
unsigned long long WorkingBytes(jpeg_decompress_struct& info) {
    unsigned long long bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](unsigned long long value, unsigned long long step) {
            return (value + step - 1) / step * step;
        };
        const unsigned long long columns =
            roundUp(component.width_in_blocks, component.h_samp_factor);
        const unsigned long long rows =
            roundUp(component.height_in_blocks, component.v_samp_factor);
        bytes += jpeg_has_multiple_scans(&info) ? columns * rows * DCTSIZE2 * sizeof(JCOEF)
                                                : columns * DCTSIZE * 8 * info.max_v_samp_factor;
    }
    return bytes;
}

std::uint8_t Scale(int value, int by) {
    return std::uint8_t((value * by + 127) / 255);
}

void StoreRow(const jpeg_decompress_struct& info, bool invertedCmyk, const JSAMPLE* source,
              ColourValue* target, int width) {
    if (info.out_color_space != JCS_CMYK) {
        // Red, green, blue, filler in memory is a colour value with the filler in its top byte,
        // which must be zero: one load, a mask and a store a pixel.
        static_assert(std::endian::native == std::endian::little);
        for (int x = 0; x < width; ++x, source += 4) {
            ColourValue pixel;
            std::memcpy(&pixel, source, sizeof pixel);
            target[x] = pixel & 0xFFFFFF;
        }
        return;
    }
    // Adobe's applications, the usual makers of CMYK JPEGs, store the inks inverted.
    for (int x = 0; x < width; ++x, source += 4) {
        int c = source[0], m = source[1], y = source[2], k = source[3];
        if (!invertedCmyk) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        target[x] = Rgb(Scale(c, k), Scale(m, k), Scale(y, k));
    }
}

bool Decode(Decoder* d, Image* image) {
    if (setjmp(d->jump)) return false;
    jpeg_decompress_struct& info = d->info;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    const bool invertedCmyk = info.saw_Adobe_marker;
    jpeg_start_decompress(&info);

    JDIMENSION left = 0;
    JDIMENSION width = JDIMENSION(image->width());
    if (width > 0 && width < info.output_width) jpeg_crop_scanline(&info, &left, &width);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    // libjpeg-turbo's SIMD colour conversion writes aligned rows with non-temporal stores, so a
    // row read back at once comes from memory, not the cache, at many times the cost of
    // decoding it. A picture as wide as the kept part is decoded straight into the image
    // instead, and its filler bytes cleared once all of it is decoded.
    const bool direct =
        info.out_color_space == JCS_EXT_RGBX && info.output_width == JDIMENSION(image->width());
    for (int y = 0; y < image->height(); ++y) {
        if (direct) {
            JSAMPROW target = reinterpret_cast<JSAMPROW>(image->row(y));
            jpeg_read_scanlines(&info, &target, 1);
            continue;
        }
        jpeg_read_scanlines(&info, row, 1);
        StoreRow(info, invertedCmyk, row[0], image->row(y), image->width());
    }
    if (direct) {
        ColourValue* const pixels = image->data();
        const std::size_t count = std::size_t(image->width()) * std::size_t(image->height());
        for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0xFFFFFF;
    }
    // Skipping to the very end would not read the data in between; the last row is decoded.
    const JDIMENSION below = info.output_height - info.output_scanline;
    if (below > 1) jpeg_skip_scanlines(&info, below - 1);
    if (below > 0) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    return true;
}

struct DecoderGuard {
    Decoder& decoder;
    ~DecoderGuard() { jpeg_destroy_decompress(&decoder.info); }
};

}  // namespace

Image DecodeJpeg(std::FILE* stream, const std::filesystem::path& file, int maxWidth,
                 int maxHeight) {
    Decoder decoder;
    decoder.info.err = jpeg_std_error(&decoder.errors);
    decoder.errors.error_exit = Fail;
    decoder.errors.emit_message = OnMessage;
    jpeg_create_decompress(&decoder.info);
    DecoderGuard guard{decoder};
    decoder.progress.progress_monitor = OnProgress;
    decoder.info.progress = &decoder.progress;
    // A second line of defence behind the estimate below: libjpeg refuses larger full-picture
    // buffers, as it has no backing store.
    decoder.info.mem->max_memory_to_use = long(kDecodeBudgetBytes);

    const auto failure = [&](const char* what) {
        return PictureError(Action::Load, file, std::string(what) + " (" + decoder.message + ")",
                            PictureError::Problem::Damaged);
    };
    if (!ReadHeader(&decoder, stream))
        throw failure(decoder.damaged ? "its JPEG data is damaged"
                                      : "its JPEG header cannot be read");

    jpeg_decompress_struct& info = decoder.info;
    if (WorkingBytes(info) > kDecodeBudgetBytes)
        throw PictureError(Action::Load, file,
                           "it declares " + std::to_string(info.image_width) + " x " +
                               std::to_string(info.image_height) +
                               " pixels in a form that needs more memory to decode than the "
                               "installer allows itself (" +
                               std::to_string(kDecodeBudgetBytes >> 20) + " MB)",
                           PictureError::Problem::Unsupported);

    Image image(std::min<int>(int(info.image_width), maxWidth),
                std::min<int>(int(info.image_height), maxHeight));
    if (!Decode(&decoder, &image))
        throw failure(decoder.damaged ? "its JPEG data is damaged"
                                      : "its JPEG data cannot be decoded");
    return image;
}

}  // namespace zephrane::detail
