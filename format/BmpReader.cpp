// Windows bitmaps, read row by row so that memory never depends on what the header declares:
// uncompressed rows are read straight from where the kept part lies, compressed ones are
// decoded in file order with only the kept pixels stored. A reader that decoded whole pictures
// would need a gigabyte for a 16384 x 16384 bitmap.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/PictureFormat.h"
#include "format/Refusal.h"
#include "picture/PictureIo.h"

namespace zephrane::detail {

namespace {

// These are the values as the header stores them; ReadHeaders refuses any other, and any pairing
// with a bit count that the decoders do not handle.
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlpha = 6 };

// Larger sides than JPEG allows are no picture a game ships.
constexpr std::int64_t kMaxSide = 65535;

std::uint32_t U16(const std::uint8_t* p) {
    return p[0] | p[1] << 8;
}
// U16 returns an unsigned value, so shifting the high half by 16 cannot run into a sign bit.
std::uint32_t U32(const std::uint8_t* p) {
    return U16(p) | U16(p + 2) << 16;
}
std::int32_t S32(const std::uint8_t* p) {
    return std::int32_t(U32(p));
}

// One colour channel described by a bit mask, widened to eight bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 0;

    // Nothing is returned for a mask with gaps. Shifted down, a solid mask is all ones, so adding
    // one shares no bit with it: 0x7C00 gives shift 10 and maximum 31, and 31 & 32 is 0. A zero
    // mask is accepted as a channel that always reads 0.
    static std::optional<Channel> Of(std::uint32_t mask) {
        Channel channel;
        channel.mask = mask;
        if (mask == 0) return channel;
        channel.shift = std::countr_zero(mask);
        channel.maximum = mask >> channel.shift;
        if ((channel.maximum & (channel.maximum + 1)) != 0) return std::nullopt;
        return channel;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (maximum == 0) return 0;
        // 64 bits, because a channel up to 32 bits wide is multiplied by 255. Adding half the
        // maximum rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132, and 31 of 31 gives
        // 255.
        const std::uint64_t value = (pixel & mask) >> shift;
        return std::uint8_t((value * 255 + maximum / 2) / maximum);
    }
};

// Reads one bitmap. ReadHeaders checks the header and fills the fields, and DecodeRows or
// DecodeRunLengths then relies on those checks without repeating them. Failures leave by
// exception, so a returned image was decoded to the end of what it needed.
class BmpReader {
  public:
    BmpReader(std::FILE* stream, long long size, const std::filesystem::path& file)
        : stream_(stream), size_(size), file_(file) {}

    Image Decode(int maxWidth, int maxHeight) {
        ReadHeaders();
        // The picture is cropped, not scaled: the kept part is its top left corner.
        Image image(int(std::min<std::int64_t>(width_, maxWidth)),
                    int(std::min<std::int64_t>(height_, maxHeight)));
        if (compression_ == kRle8 || compression_ == kRle4)
            DecodeRunLengths(image);
        else
            DecodeRows(image);
        return image;
    }

  private:
    [[noreturn]] void Damaged(const std::string& what) const {
        throw Refused(Refusal::Damaged, file_, "its bitmap data is damaged (" + what + ")");
    }
    [[noreturn]] void Unsupported(const std::string& what,
                                  Refusal refusal = Refusal::UnknownKind) const {
        throw Refused(refusal, file_,
                      "it is a kind of bitmap the installer cannot read (" + what + ")");
    }

    void Seek(long long offset) {
        // Seeking past the end of a file can succeed, so the offset is compared with the size
        // first.
        if (offset > size_ || detail::Seek(stream_, offset) != 0)
            Damaged("the file ends before its pixel data");
    }
    void Read(std::uint8_t* target, std::size_t count, const char* what) {
        if (std::fread(target, 1, count, stream_) != count) Damaged(what);
    }

    void ReadHeaders() {
        // Room for the 14-byte file header and the largest info header accepted; the sizes listed
        // below keep every read inside it.
        std::array<std::uint8_t, 14 + 124> header{};
        // The file header and the first four bytes of the info header, which give that header's
        // own size and so how much is left to read.
        Read(header.data(), 18, "the file ends inside its header");
        const std::uint8_t* info = header.data() + 14;
        const std::uint32_t infoSize = U32(info);
        pixelOffset_ = U32(header.data() + 10);

        // The oldest header has 16-bit unsigned sides and no compression or colour count. Those
        // two fields keep their defaults: uncompressed, with a full palette.
        if (infoSize == 12) {
            Read(header.data() + 18, 8, "the file ends inside its header");
            width_ = U16(info + 4);
            height_ = U16(info + 6);
            bitCount_ = int(U16(info + 10));
        } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 ||
                   infoSize == 124) {
            Read(header.data() + 18, infoSize - 4, "the file ends inside its header");
            width_ = S32(info + 4);
            height_ = S32(info + 8);
            bitCount_ = int(U16(info + 14));
            compression_ = U32(info + 16);
            colourCount_ = U32(info + 32);
        } else {
            Unsupported("a header of " + std::to_string(infoSize) + " bytes");
        }
        // A negative height marks rows stored from the top down. The field is wider than the 32
        // bits read, so even the lowest value can be negated.
        topDown_ = height_ < 0;
        height_ = topDown_ ? -height_ : height_;
        if (width_ <= 0 || height_ <= 0) Damaged("it declares no pixels");
        if (width_ > kMaxSide || height_ > kMaxSide)
            Unsupported("it declares " + std::to_string(width_) + " x " + std::to_string(height_) +
                            " pixels, more than " + std::to_string(kMaxSide) + " a side",
                        Refusal::TooLarge);

        const bool known =
            (compression_ == kRgb && (bitCount_ == 1 || bitCount_ == 4 || bitCount_ == 8 ||
                                      bitCount_ == 16 || bitCount_ == 24 || bitCount_ == 32)) ||
            (compression_ == kRle8 && bitCount_ == 8) ||
            (compression_ == kRle4 && bitCount_ == 4) ||
            ((compression_ == kBitFields || compression_ == kAlpha) &&
             (bitCount_ == 16 || bitCount_ == 32));
        if (!known)
            Unsupported(std::to_string(bitCount_) + " bits a pixel with compression " +
                        std::to_string(compression_));
        // DecodeRunLengths counts rows from the bottom only.
        if ((compression_ == kRle8 || compression_ == kRle4) && topDown_)
            Damaged("compressed bitmaps cannot be stored top-down");

        long long tableOffset = 14 + infoSize;
        std::uint32_t masks[3] = {0, 0, 0};
        if (compression_ == kBitFields || compression_ == kAlpha) {
            // A 40-byte header has its masks right after it, and they push the palette's offset
            // on. Longer headers hold them at the same place inside, so both cases are read from
            // info + 40 below.
            if (infoSize == 40) {
                const int count = compression_ == kAlpha ? 16 : 12;
                Read(header.data() + 14 + 40, std::size_t(count), "the file ends inside its masks");
                tableOffset += count;
            }
            for (int i = 0; i < 3; ++i) masks[i] = U32(info + 40 + 4 * i);
        } else if (bitCount_ == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            // Also set for palette pictures, which never use the channels. With 32 bits the top
            // byte is in no mask and is ignored.
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        }
        for (int i = 0; i < 3; ++i) {
            const auto channel = Channel::Of(masks[i]);
            if (!channel) Unsupported("a colour mask whose bits are not side by side");
            channels_[i] = *channel;
        }

        if (bitCount_ <= 8) ReadPalette(tableOffset, infoSize == 12 ? 3 : 4);
        if (pixelOffset_ < 14 + infoSize) Damaged("its pixel data overlaps its header");
    }

    void ReadPalette(long long offset, int entrySize) {
        // Entries beyond what the pixels can address are never used, so they are not read.
        const std::uint32_t most = 1u << bitCount_;
        // A count of zero stands for a full palette.
        const std::uint32_t count = colourCount_ == 0 ? most : std::min(colourCount_, most);
        std::vector<std::uint8_t> table(std::size_t(count) * entrySize);
        Seek(offset);
        Read(table.data(), table.size(), "the file ends inside its palette");
        // The palette always has an entry for every index the bits can form, so lookups need no
        // range check. With 4 bits and 10 colours declared, the last 6 entries are black.
        palette_.assign(most, Rgb(0, 0, 0));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = table.data() + std::size_t(i) * entrySize;
            // Entries are stored blue, green, red; a fourth byte is ignored.
            palette_[i] = Rgb(entry[2], entry[1], entry[0]);
        }
    }

    ColourValue Direct(const std::uint8_t* p) const {
        const std::uint32_t pixel = bitCount_ == 16   ? U16(p)
                                    : bitCount_ == 24 ? U16(p) | std::uint32_t(p[2]) << 16
                                                      : U32(p);
        return Rgb(channels_[0](pixel), channels_[1](pixel), channels_[2](pixel));
    }

    void DecodeRows(Image& image) {
        // Stored rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes
        // and a stride of (120 + 31) / 32 * 4 = 16.
        const long long stride = (width_ * bitCount_ + 31) / 32 * 4;
        // Every declared row must be present, even those that are not kept.
        if (pixelOffset_ + stride * height_ > size_) Damaged("the file ends before its pixel data");
        // Holds the kept pixels of one row, rounded up to a whole byte; the rest of the stored row
        // is never read.
        std::vector<std::uint8_t> row(
            std::size_t((std::int64_t(image.width()) * bitCount_ + 7) / 8));
        for (int y = 0; y < image.height(); ++y) {
            // In a bottom-up picture 10 rows high, the top row is stored row 9.
            const long long stored = topDown_ ? y : height_ - 1 - y;
            Seek(pixelOffset_ + stored * stride);
            Read(row.data(), row.size(), "the file ends before its pixel data");
            ColourValue* target = image.row(y);
            if (bitCount_ <= 8) {
                const int perByte = 8 / bitCount_;
                const int mask = (1 << bitCount_) - 1;
                for (int x = 0; x < image.width(); ++x) {
                    // The leftmost pixel is in the highest bits: with 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0.
                    const int shift = 8 - bitCount_ * (x % perByte + 1);
                    target[x] = palette_[(row[std::size_t(x / perByte)] >> shift) & mask];
                }
            } else {
                const int bytes = bitCount_ / 8;
                for (int x = 0; x < image.width(); ++x)
                    target[x] = Direct(row.data() + std::size_t(x) * bytes);
            }
        }
    }

    // Pixels that the compressed data never reaches stay black.
    void DecodeRunLengths(Image& image) {
        Seek(pixelOffset_);
        // One byte of compressed data; its end is damage unless the end code came first or all
        // rows were passed.
        const auto need = [&]() {
            const int value = std::fgetc(stream_);
            if (value == EOF) Damaged("the file ends inside its compressed pixel data");
            return std::uint8_t(value);
        };

        const bool four = compression_ == kRle4;
        long long x = 0, row = 0;  // row counts from the bottom, as stored
        // Pixels outside the kept part are dropped, but x still advances, so a run that is too
        // long never wraps into the next row. The loop's test keeps row below the height here.
        const auto put = [&](int index) {
            if (x < width_) {
                const long long y = height_ - 1 - row;
                if (x < image.width() && y < image.height())
                    image.setPixel(int(x), int(y), palette_[std::size_t(index)]);
            }
            ++x;
        };
        // The kept rows are the last ones stored, so everything before them has to be decoded.
        // Passing the top row ends the loop even without an end code.
        while (row < height_) {
            const std::uint8_t count = need();
            const std::uint8_t value = need();
            if (count > 0) {
                // A run of 4-bit pixels alternates the two halves of the byte: count 3 with value
                // 0x5A gives 5, 10, 5.
                for (int i = 0; i < count; ++i)
                    put(four ? (i % 2 ? value & 15 : value >> 4) : value);
            } else if (value == 0) {
                x = 0, ++row;
            } else if (value == 1) {
                return;
            } else if (value == 2) {
                // A jump right and up, with the distance right stored first; the pixels passed
                // over are not written.
                x += need();
                row += need();
            } else {
                // From 3 up, the value counts pixels given one by one. Two 4-bit pixels share a
                // byte, so one is fetched at every even i.
                std::uint8_t pair = 0;
                for (int i = 0; i < value; ++i) {
                    if (!four) {
                        put(need());
                    } else {
                        if (i % 2 == 0) pair = need();
                        put(i % 2 ? pair & 15 : pair >> 4);
                    }
                }
                // Such pixels are padded to an even number of bytes: five 4-bit pixels take 3
                // bytes, so one more is read and dropped. Without that, every later pair would be
                // read one byte off.
                const int bytes = four ? (value + 1) / 2 : value;
                if (bytes % 2) need();
            }
        }
    }

    std::FILE* stream_;
    long long size_;
    // A reference, so the path must outlive the reader.
    const std::filesystem::path& file_;
    long long pixelOffset_ = 0;
    long long width_ = 0;
    // Positive once ReadHeaders returns; the direction is kept in topDown_.
    long long height_ = 0;
    bool topDown_ = false;
    int bitCount_ = 0;
    std::uint32_t compression_ = kRgb;
    std::uint32_t colourCount_ = 0;
    std::array<Channel, 3> channels_{};
    std::vector<ColourValue> palette_;
};

}  // namespace

// The stream must stand at the start of the file: the header is read from the current position,
// while later seeks count from the beginning.
Image DecodeBmp(std::FILE* stream, long long size, const std::filesystem::path& file, int maxWidth,
                int maxHeight) {
    return BmpReader(stream, size, file).Decode(maxWidth, maxHeight);
}

}  // namespace zephrane::detail
