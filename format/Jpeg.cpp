// JPEG through libjpeg-turbo, refusing damage by the rule of PictureFormat.h. The decoder stops
// once the kept rows of a one-scan file are done, so what lies after them is never read; junk
// between the header's segments is skipped whole, as libjpeg does. Every other warning is damage.
//
// Running out of data is seen by our own source of bytes, whatever the coding. Huffman data also
// says when bits were needed beyond its end (a warning). Arithmetic data does not: its encoder
// leaves out the zeros it would end with, and the decoder reads zeros past the end without a
// word, so a cut file with its end marker put back decodes like a whole one. Its end is judged by
// where it falls: the end of the file met before the last row of blocks that the kept part needs
// is damage. A cut inside that last row passes for whole; and a whole file whose kept rows end in
// flat colour, which its encoder wrote as zeros and left out, is refused.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "format/PictureFormat.h"
#include "format/Refusal.h"
#include "picture/PictureIo.h"

namespace zephrane::detail {

namespace {

// Real progressive files use about ten scans; thousands are a known way to make decoding crawl.
constexpr int kMaxScans = 500;
// Nor may the scans together decode more blocks than twenty times the largest picture that the
// memory budget allows: real files decode each block about five times, while empty scans over a
// huge picture take seconds and fit in a few kilobytes.
constexpr unsigned long long kMaxBlocksDecoded =
    20 * (kDecodeBudgetBytes / (DCTSIZE2 * sizeof(JCOEF)));

struct Decoder {
    // First, so that the decoder shares its address.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    jpeg_source_mgr source{};
    std::FILE* stream = nullptr;
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool damaged = false;
    int readError = 0;
    // Known once the header is read: the file has one scan, so it may end below the kept rows.
    bool oneScan = false;
    // It did, and a fake end marker stands in for the rest.
    bool ended = false;
    // The scans of a file of many scans so far, and the blocks they decode.
    int scans = 0;
    unsigned long long blocks = 0;
    // Stopped at the work budget: too many scans, or too many blocks in them.
    bool tooMuchWork = false;
    // The last row of blocks (iMCU row) of a scan that the kept part needs.
    JDIMENSION lastBlockRow = 0;
    // libjpeg-turbo's fast Huffman path, taken when the buffer holds 512 bytes for each block of
    // an MCU, reads a bad code as zero without a word; with less in hand it takes the path that
    // warns.
    JOCTET buffer[256];
};

Decoder& DecoderOf(j_common_ptr info) {
    return *reinterpret_cast<Decoder*>(info);
}
Decoder& DecoderOf(j_decompress_ptr info) {
    return *reinterpret_cast<Decoder*>(info);
}

[[noreturn]] void Fail(j_common_ptr info) {
    Decoder& decoder = DecoderOf(info);
    (*info->err->format_message)(info, decoder.message);
    std::longjmp(decoder.jump, 1);
}

// Damage in libjpeg's own words for it.
[[noreturn]] void Damaged(j_common_ptr info, int code) {
    info->err->msg_code = code;
    DecoderOf(info).damaged = true;
    Fail(info);
}

void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    const int code = info->err->msg_code;
    // A revision number newer than the decoder knows says nothing about the pixels.
    if (code == JWRN_JFIF_MAJOR) return;
    // Junk between the header's segments is skipped whole; after scan data it may be data that
    // the scan should have used.
    if (code == JWRN_EXTRANEOUS_DATA &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number == 0)
        return;
    // Bits needed beyond the end of the file: what is wrong is that the file is short.
    if (code == JWRN_HIT_MARKER && DecoderOf(info).ended) Damaged(info, JWRN_JPEG_EOF);
    Damaged(info, code);
}

void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    Decoder& decoder = DecoderOf(info);
    if (decompress->input_scan_number > kMaxScans) {
        decoder.scans = decompress->input_scan_number;
        decoder.tooMuchWork = true;
        std::longjmp(decoder.jump, 1);
    }
    // Called once a scan's header is read, before its data.
    if (!decoder.oneScan && decompress->input_scan_number != decoder.scans) {
        decoder.scans = decompress->input_scan_number;
        for (int c = 0; c < decompress->comps_in_scan; ++c) {
            const jpeg_component_info& component = *decompress->cur_comp_info[c];
            decoder.blocks +=
                (unsigned long long)component.width_in_blocks * component.height_in_blocks;
        }
        if (decoder.blocks > kMaxBlocksDecoded) {
            decoder.tooMuchWork = true;
            std::longjmp(decoder.jump, 1);
        }
    }
    // Called between rows of blocks: an arithmetic decoder that has met the end of its data
    // before the last row it must decode reads the rest from zeros it was never given. The data
    // of a one-scan file ends at the end marker; in a file of many scans, meeting the next
    // scan's marker early is whole, as its encoder left out the zeros.
    const int marker = decompress->unread_marker;
    const bool dataEnded = decoder.oneScan
                               ? marker != 0 && (marker < JPEG_RST0 || marker > JPEG_RST0 + 7)
                               : marker == JPEG_EOI;
    if (decompress->arith_code && dataEnded && decompress->input_iMCU_row <= decoder.lastBlockRow)
        Damaged(info, decoder.ended ? JWRN_JPEG_EOF : JWRN_HIT_MARKER);
}

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

boolean FillSource(j_decompress_ptr info) {
    Decoder& decoder = DecoderOf(info);
    errno = 0;
    std::size_t got = std::fread(decoder.buffer, 1, sizeof decoder.buffer, decoder.stream);
    if (got == 0) {
        if (std::ferror(decoder.stream)) {
            decoder.readError = errno ? errno : EIO;
            std::longjmp(decoder.jump, 1);
        }
        if (!decoder.oneScan) Damaged(reinterpret_cast<j_common_ptr>(info), JWRN_JPEG_EOF);
        decoder.ended = true;
        decoder.buffer[0] = 0xFF;
        decoder.buffer[1] = JPEG_EOI;
        got = 2;
    }
    decoder.source.next_input_byte = decoder.buffer;
    decoder.source.bytes_in_buffer = got;
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count) {
    Decoder& decoder = DecoderOf(info);
    jpeg_source_mgr& source = decoder.source;
    while (count > long(source.bytes_in_buffer)) {
        count -= long(source.bytes_in_buffer);
        FillSource(info);
        // The fake end marker stays to be read.
        if (decoder.ended) return;
    }
    if (count <= 0) return;
    source.next_input_byte += count;
    source.bytes_in_buffer -= std::size_t(count);
}

// The functions below call libjpeg between setjmp and a possible longjmp; they hold no object
// with a destructor, so the jump skips nothing that needs one.

bool ReadHeader(Decoder* d) {
    if (setjmp(d->jump)) return false;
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
        for (int x = 0; x < width; ++x, source += 3)
            target[x] = Rgb(source[0], source[1], source[2]);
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
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    const bool invertedCmyk = info.saw_Adobe_marker;
    // A file of many scans is read whole here, and every one of its scans refines the kept rows;
    // of one scan, only the rows of blocks down to the kept part's last are ever read.
    const bool oneScan = !jpeg_has_multiple_scans(&info);
    d->oneScan = oneScan;
    d->lastBlockRow = info.total_iMCU_rows - 1;
    if (oneScan && image->height() > 0)
        d->lastBlockRow =
            std::min(d->lastBlockRow, JDIMENSION(image->height() - 1) /
                                          JDIMENSION(info.max_v_samp_factor * DCTSIZE));
    jpeg_start_decompress(&info);

    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    for (int y = 0; y < image->height(); ++y) {
        jpeg_read_scanlines(&info, row, 1);
        StoreRow(info, invertedCmyk, row[0], image->row(y), image->width());
    }
    // Nothing below the kept rows can change them: the rest of the file is left unread, which
    // bounds the time whatever size the header declares.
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
    decoder.stream = stream;
    decoder.source.init_source = StartSource;
    decoder.source.fill_input_buffer = FillSource;
    decoder.source.skip_input_data = SkipSource;
    decoder.source.resync_to_restart = jpeg_resync_to_restart;
    decoder.source.term_source = EndSource;
    decoder.info.src = &decoder.source;

    jpeg_decompress_struct& info = decoder.info;
    const auto declared = [&] {
        return "it declares " + std::to_string(info.image_width) + " x " +
               std::to_string(info.image_height) + " pixels";
    };
    // `damage` says what a fatal error of libjpeg's was about when nothing else tells.
    const auto refusal = [&](const char* damage) {
        if (decoder.readError)
            return Refused(
                Refusal::ReadFailed, file,
                std::string("it cannot be read (") + std::strerror(decoder.readError) + ")");
        if (decoder.tooMuchWork)
            return Refused(Refusal::TooMuchWork, file,
                           declared() +
                               " in more scans than the installer takes the time to decode (" +
                               (decoder.scans > kMaxScans ? "more than " + std::to_string(kMaxScans)
                                                          : std::to_string(decoder.scans)) +
                               " scans)");
        const std::string words = std::string(" (") + decoder.message + ")";
        // 12-bit samples and lossless or hierarchical coding, which this libjpeg is built without;
        // and sides beyond its largest.
        const int code = decoder.errors.msg_code;
        if (code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED ||
            code == JERR_IMAGE_TOO_BIG)
            return Refused(code == JERR_IMAGE_TOO_BIG ? Refusal::TooLarge : Refusal::UnknownKind,
                           file, "it is a kind of JPEG the installer cannot read" + words);
        return Refused(Refusal::Damaged, file,
                       (decoder.damaged ? "its JPEG data is damaged" : damage) + words);
    };
    if (!ReadHeader(&decoder)) throw refusal("its JPEG header cannot be read");

    if (WorkingBytes(info) > kDecodeBudgetBytes)
        throw Refused(Refusal::TooLarge, file,
                      declared() +
                          " in a form that needs more memory to decode than the installer allows "
                          "itself (" +
                          std::to_string(kDecodeBudgetBytes >> 20) + " MB)");

    Image image(std::min<int>(int(info.image_width), maxWidth),
                std::min<int>(int(info.image_height), maxHeight));
    if (!Decode(&decoder, &image)) throw refusal("its JPEG data cannot be decoded");
    return image;
}

}  // namespace zephrane::detail
