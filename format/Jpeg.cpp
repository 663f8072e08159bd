// JPEG through libjpeg-turbo, refusing damage by the rule of PictureFormat.h. Only what the kept
// rows need is decoded, whatever the coding. The decoder stops once the kept rows of a one-scan
// file are done, so what lies after them is never read. A file of many scans (progressive, or one
// scan a component) is shown to libjpeg as a frame only as tall as the kept rows need, rounded up
// to whole rows of blocks, and one pixel row more for the upsampling of colour: the first rows of
// blocks of each scan are exactly those of that frame, so their pixels are those of a whole
// decode. The rest of each scan's data is skipped to the next marker, so that the coefficients
// held grow with the width alone. Junk between the header's segments is skipped whole, as libjpeg
// does. Every other warning is damage.
//
// Running out of data is seen by our own source of bytes, whatever the coding. Huffman data also
// says when bits were needed beyond its end (a warning). Arithmetic data does not: its encoder
// leaves out the zeros it would end with, and the decoder reads zeros past the end without a
// word, so a cut file with its end marker put back decodes like a whole one. Its end is judged by
// where it falls: the end of the file met before the last row of blocks that the kept part needs
// is damage. A cut inside that last row passes for whole; and a whole file whose kept rows end in
// flat colour, which its encoder wrote as zeros and left out, is refused.
//
// A file of many scans whose data ends, at its end marker or at the end of the file, before every
// coefficient of every component has been given in full has lost its last scans, which refine the
// kept rows: it is cut short. (Encoders give every coefficient in full; a file that leaves some
// out on purpose is refused with it. That is also why libjpeg's smoothing of blocks, which looks
// at the rows below and is done only for coefficients not yet given in full, never changes the
// kept rows of a file that is taken.)
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

const JOCTET kEndMarker[] = {0xFF, JPEG_EOI};
constexpr int kStartOfImage = 0xD8, kStartOfScan = 0xDA;

bool IsRestart(int marker) {
    return marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
}

// What the header says of the frame, read before libjpeg reads it.
struct Frame {
    long long heightAt = 0;  // the file offset of its height's two bytes
    unsigned height = 0;
    int maxVerticalSampling = 1;
    // Progressive, or its first scan holds fewer components than the frame.
    bool manyScans = false;
};

// Walks the segments from the start of `stream` as libjpeg does, to the first scan's header, and
// rewinds it. Nothing when the header is not one that libjpeg would read to a scan.
std::optional<Frame> ReadFrame(std::FILE* stream) {
    long long offset = 0;
    const auto byte = [&] {
        const int value = std::getc(stream);
        offset += value >= 0;
        return value;
    };
    const auto twoBytes = [&] {
        const int high = byte();
        const int low = byte();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    };
    std::optional<Frame> frame;
    int components = 0;
    const bool image = byte() == 0xFF && byte() == kStartOfImage;
    while (image) {
        // Junk before a marker, fill bytes and stuffed zeros are skipped, as libjpeg does.
        int marker = byte();
        while (marker >= 0 && marker != 0xFF) marker = byte();
        while (marker == 0xFF) marker = byte();
        if (marker == 0) continue;
        if (marker < 0 || marker == JPEG_EOI || marker == kStartOfImage) break;
        if (IsRestart(marker) || marker == 0x01) continue;
        const long long at = offset;
        const int length = twoBytes();
        if (length < 2) break;
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame && !frame) {
            Frame f;
            f.heightAt = at + 3;
            byte();  // precision
            const int height = twoBytes();
            twoBytes();  // width
            components = byte();
            if (height < 0 || components <= 0) break;
            f.height = unsigned(height);
            for (int c = 0; c < components; ++c) {
                byte();
                const int sampling = byte();
                byte();
                f.maxVerticalSampling = std::max(f.maxVerticalSampling, sampling & 0x0F);
            }
            f.manyScans = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = f;
        } else if (marker == kStartOfScan) {
            const int scanComponents = byte();
            if (!frame || scanComponents < 0) break;
            frame->manyScans = frame->manyScans || scanComponents < components;
            Seek(stream, 0);
            return frame;
        }
        // Read through rather than sought past: a seek would ask the system each time, and a
        // header's segments are mostly within the bytes already read.
        while (offset < at + length && byte() >= 0) {
        }
        if (offset < at + length) break;
    }
    Seek(stream, 0);
    return std::nullopt;
}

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
    // From then on, the end of the file is judged by what the scans lack: a fake end marker
    // stands in for a missing one.
    bool headerRead = false;
    // The file's data ended, and a fake end marker stands in for the rest.
    bool ended = false;
    // The scans of a file of many scans so far, and the blocks they decode.
    int scans = 0;
    unsigned long long blocks = 0;
    // The components that a scan has held so far, one bit each.
    unsigned scanned = 0;
    // Stopped at the work budget: too many scans, or too many blocks in them.
    bool tooMuchWork = false;
    // The last row of blocks (iMCU row) of a scan that the kept part needs.
    JDIMENSION lastBlockRow = 0;
    // The frame is shown to libjpeg this tall, in the bytes at this offset, rather than as tall
    // as it is; and the scan whose rest is skipped so far.
    std::optional<unsigned> cutHeight;
    long long heightAt = 0;
    int skippedScan = 0;
    // The file's bytes read ahead: [next, end) are not yet handed to libjpeg, and the file
    // offset of `end` is endOffset.
    std::size_t next = 0, end = 0;
    long long endOffset = 0;
    // As much as the system reads at a go, for the rest of a scan to be skipped in few reads.
    std::vector<JOCTET> bytes = std::vector<JOCTET>(1 << 16);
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
[[noreturn]] void Damaged(j_decompress_ptr info, int code) {
    Damaged(reinterpret_cast<j_common_ptr>(info), code);
}

// Reads on until at least `count` bytes are not yet handed; false at the end of the file.
bool ReadAhead(Decoder& decoder, std::size_t count) {
    while (decoder.end - decoder.next < count) {
        std::memmove(decoder.bytes.data(), decoder.bytes.data() + decoder.next,
                     decoder.end - decoder.next);
        decoder.end -= decoder.next;
        decoder.next = 0;
        errno = 0;
        const std::size_t got = std::fread(decoder.bytes.data() + decoder.end, 1,
                                           decoder.bytes.size() - decoder.end, decoder.stream);
        if (got == 0) {
            if (!std::ferror(decoder.stream)) return false;
            decoder.readError = errno ? errno : EIO;
            std::longjmp(decoder.jump, 1);
        }
        // The frame's height as libjpeg is to see it, a byte at a time: the two may fall apart.
        if (decoder.cutHeight)
            for (int i = 0; i < 2; ++i) {
                const long long at = decoder.heightAt + i - decoder.endOffset;
                if (at >= 0 && at < (long long)got)
                    decoder.bytes[decoder.end + std::size_t(at)] =
                        JOCTET(*decoder.cutHeight >> (8 - 8 * i));
            }
        decoder.end += got;
        decoder.endOffset += (long long)got;
    }
    return true;
}

void HandEndMarker(Decoder& decoder) {
    decoder.ended = true;
    decoder.source.next_input_byte = kEndMarker;
    decoder.source.bytes_in_buffer = sizeof kEndMarker;
}

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

boolean FillSource(j_decompress_ptr info) {
    Decoder& decoder = DecoderOf(info);
    if (!ReadAhead(decoder, 1)) {
        // A scan cut short then meets the fake marker inside its data, and missing scans leave
        // coefficients unread; both are damage. A header cut short is damage at once.
        if (!decoder.headerRead) Damaged(info, JWRN_JPEG_EOF);
        HandEndMarker(decoder);
        return TRUE;
    }
    // No more than this at a time: libjpeg-turbo's fast Huffman path, taken when it is handed
    // 512 bytes for each block of an MCU, reads a bad code as zero without a word; with less in
    // hand it takes the path that warns.
    const std::size_t count = std::min<std::size_t>(256, decoder.end - decoder.next);
    decoder.source.next_input_byte = decoder.bytes.data() + decoder.next;
    decoder.source.bytes_in_buffer = count;
    decoder.next += count;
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

// Skips the rest of a scan's entropy-coded data, below the rows the frame is cut to, restart
// markers and all, so that libjpeg next reads the marker after it. The end of the file there
// is told by a fake end marker; whether scans were lost with it is judged once the data ends.
void SkipToMarker(Decoder& decoder) {
    // What libjpeg was handed and has not read is the last of what was handed.
    decoder.next -= decoder.source.bytes_in_buffer;
    decoder.source.bytes_in_buffer = 0;
    for (;;) {
        const JOCTET* from = decoder.bytes.data() + decoder.next;
        const void* found = std::memchr(from, 0xFF, decoder.end - decoder.next);
        if (!found) {
            decoder.next = decoder.end;
            if (!ReadAhead(decoder, 1)) return HandEndMarker(decoder);
            continue;
        }
        decoder.next += std::size_t(static_cast<const JOCTET*>(found) - from);
        if (!ReadAhead(decoder, 2)) return HandEndMarker(decoder);
        const int following = decoder.bytes[decoder.next + 1];
        // 0xFF 0xFF is a fill byte before a marker, 0xFF 0x00 a data byte.
        if (following == 0xFF) {
            ++decoder.next;
        } else if (following == 0 || IsRestart(following)) {
            decoder.next += 2;
        } else {
            return;
        }
    }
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
            decoder.scanned |= 1u << component.component_index;
        }
        if (decoder.blocks > kMaxBlocksDecoded) {
            decoder.tooMuchWork = true;
            std::longjmp(decoder.jump, 1);
        }
    }
    // Called once more when a scan has given the rows of the cut frame, before libjpeg looks for
    // the next marker. A restart marker that the decoder has read ahead to is inside the rest.
    if (decoder.cutHeight && decompress->input_iMCU_row >= decompress->total_iMCU_rows &&
        decoder.skippedScan != decompress->input_scan_number) {
        decoder.skippedScan = decompress->input_scan_number;
        if (decompress->unread_marker == 0 || IsRestart(decompress->unread_marker)) {
            decompress->unread_marker = 0;
            SkipToMarker(decoder);
        }
    }
    // Called between rows of blocks: an arithmetic decoder that has met the end of its data
    // before the last row it must decode reads the rest from zeros it was never given. The data
    // of a one-scan file ends at the end marker; in a file of many scans, meeting the next
    // scan's marker early is whole, as its encoder left out the zeros.
    const int marker = decompress->unread_marker;
    const bool dataEnded = decoder.oneScan ? marker != 0 && !IsRestart(marker) : marker == JPEG_EOI;
    if (decompress->arith_code && dataEnded && decompress->input_iMCU_row <= decoder.lastBlockRow)
        Damaged(info, decoder.ended ? JWRN_JPEG_EOF : JWRN_HIT_MARKER);
}

// Whether the scans of a file of many scans have given every coefficient of every component in
// full: otherwise its last scans are missing.
bool EveryScanRead(const Decoder& decoder) {
    const jpeg_decompress_struct& info = decoder.info;
    if (!info.progressive_mode) return decoder.scanned + 1 == 1u << info.num_components;
    for (int c = 0; c < info.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (info.coef_bits[c][k] != 0) return false;
    return true;
}

// The functions below call libjpeg between setjmp and a possible longjmp; they hold no object
// with a destructor, so the jump skips nothing that needs one.

bool ReadHeader(Decoder* d) {
    if (setjmp(d->jump)) return false;
    jpeg_read_header(&d->info, TRUE);
    return true;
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
    // A file of many scans is read to its end here, every scan as far as the frame it is shown
    // as; of one scan, only the rows of blocks down to the kept part's last are ever read.
    const bool oneScan = !jpeg_has_multiple_scans(&info);
    d->oneScan = oneScan;
    d->headerRead = true;
    d->lastBlockRow = info.total_iMCU_rows - 1;
    if (oneScan && image->height() > 0)
        d->lastBlockRow =
            std::min(d->lastBlockRow, JDIMENSION(image->height() - 1) /
                                          JDIMENSION(info.max_v_samp_factor * DCTSIZE));
    jpeg_start_decompress(&info);
    if (!oneScan && !EveryScanRead(*d)) Damaged(&info, JWRN_JPEG_EOF);

    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    for (int y = 0; y < image->height(); ++y) {
        jpeg_read_scanlines(&info, row, 1);
        StoreRow(info, invertedCmyk, row[0], image->row(y), image->width());
    }
    // Nothing below the kept rows can change them: the rest of a one-scan file is left unread,
    // which bounds the time whatever size the header declares; that of a file of many scans was
    // only looked through for markers.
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
    // libjpeg refuses buffers for the whole frame beyond this, as it has no backing store.
    decoder.info.mem->max_memory_to_use = long(kDecodeBudgetBytes);
    decoder.stream = stream;
    decoder.source.init_source = StartSource;
    decoder.source.fill_input_buffer = FillSource;
    decoder.source.skip_input_data = SkipSource;
    decoder.source.resync_to_restart = jpeg_resync_to_restart;
    decoder.source.term_source = EndSource;
    decoder.info.src = &decoder.source;

    // The rows that the kept ones need: one more for the upsampling of colour, whose rows each
    // reach half a row into the next, in whole rows of blocks. Beyond libjpeg's largest, the
    // height is shown as it is, for libjpeg to refuse.
    const std::optional<Frame> frame = ReadFrame(stream);
    if (frame && frame->manyScans && frame->height <= JPEG_MAX_DIMENSION) {
        const unsigned blockRow = DCTSIZE * unsigned(std::clamp(frame->maxVerticalSampling, 1, 4));
        const unsigned kept = std::min(frame->height, unsigned(std::max(maxHeight, 0)));
        const unsigned needed = (kept + 1 + blockRow - 1) / blockRow * blockRow;
        if (needed < frame->height) decoder.cutHeight = needed, decoder.heightAt = frame->heightAt;
    }

    jpeg_decompress_struct& info = decoder.info;
    const auto declared = [&] {
        return "it declares " + std::to_string(info.image_width) + " x " +
               std::to_string(decoder.cutHeight ? frame->height : info.image_height) + " pixels";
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
        const int code = decoder.errors.msg_code;
        if (code == JERR_NO_BACKING_STORE)
            return Refused(Refusal::TooLarge, file,
                           declared() +
                               " in a form that needs more memory to decode than the installer "
                               "allows itself (" +
                               std::to_string(kDecodeBudgetBytes >> 20) + " MB)");
        const std::string words = std::string(" (") + decoder.message + ")";
        // 12-bit samples and lossless or hierarchical coding, which this libjpeg is built without;
        // and sides beyond its largest.
        if (code == JERR_BAD_PRECISION || code == JERR_SOF_UNSUPPORTED ||
            code == JERR_IMAGE_TOO_BIG)
            return Refused(code == JERR_IMAGE_TOO_BIG ? Refusal::TooLarge : Refusal::UnknownKind,
                           file, "it is a kind of JPEG the installer cannot read" + words);
        return Refused(Refusal::Damaged, file,
                       (decoder.damaged ? "its JPEG data is damaged" : damage) + words);
    };
    if (!ReadHeader(&decoder)) throw refusal("its JPEG header cannot be read");

    Image image(std::min<int>(int(info.image_width), maxWidth),
                std::min<int>(int(info.image_height), maxHeight));
    if (!Decode(&decoder, &image)) throw refusal("its JPEG data cannot be decoded");
    return image;
}

}  // namespace zephrane::detail
