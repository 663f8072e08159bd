/*
 * Reads JPEG and BMP pictures into an Image and writes an Image as a 24-bit BMP, both through one
 * WIC factory made by the constructor. Load checks the file, decodes its first frame, converts it
 * to BGR and copies the part that fits the given box. Save encodes into memory first, then writes
 * those bytes to a temporary file that replaces the target. Both report failures as PictureError
 * with the file and the cause, and both pass the pixels through a packed buffer.
 */
#include "platform/win32/WicPictureIo.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/win32/Text.h"

namespace zephrane {

namespace {

using Action = PictureError::Action;
using Microsoft::WRL::ComPtr;
using win32::ErrorText;

constexpr int kBytesPerPixel = 3;  // 24-bit BGR, as WIC hands it out and the bitmap holds it

// unique_ptr calls this for any handle that is not null, INVALID_HANDLE_VALUE included, so a
// failed open must be released by hand.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Deletes the temporary file unless it was moved over the target.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }
    void Release() { path_.clear(); }

  private:
    // Empty means that there is nothing to delete: Release clears it once the file was moved or
    // when it was never made.
    std::filesystem::path path_;
};

// The encoded bitmap, kept in memory until it is written out whole.
std::vector<BYTE> Bytes(IStream& stream) {
    STATSTG status{};
    if (FAILED(stream.Stat(&status, STATFLAG_NONAME))) return {};
    std::vector<BYTE> bytes(static_cast<std::size_t>(status.cbSize.QuadPart));
    const LARGE_INTEGER start{};
    ULONG read = 0;
    // Encoding leaves the stream position behind the written data, so reading starts with a seek
    // to 0. A short read counts as a failure, and failure is told by an empty vector.
    if (FAILED(stream.Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream.Read(bytes.data(), ULONG(bytes.size()), &read)) || read != bytes.size())
        return {};
    return bytes;
}

}  // namespace

WicPictureIo::WicPictureIo() {
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(&factory_));
    if (FAILED(result))
        throw std::system_error(result, std::system_category(), "The imaging component");
}

Image WicPictureIo::Load(const std::filesystem::path& file, int maxWidth, int maxHeight) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        throw PictureError(Action::Load, file, "it does not exist");
    if (std::filesystem::is_directory(status))
        throw PictureError(Action::Load, file, "it is a folder, not a picture");

    // WIC picks the decoder by the content, whatever the name says.
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT result = factory_->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand, &decoder);
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND)
        throw PictureError(Action::Load, file, "it is neither a JPEG nor a bitmap picture");
    if (FAILED(result))
        throw PictureError(Action::Load, file, "it cannot be read (" + ErrorText(result) + ")");
    // WIC also opens PNG, GIF and other formats, so the container is checked: a PNG named .jpg is
    // refused here.
    GUID container{};
    if (FAILED(decoder->GetContainerFormat(&container)) ||
        (container != GUID_ContainerFormatJpeg && container != GUID_ContainerFormatBmp))
        throw PictureError(Action::Load, file, "it is neither a JPEG nor a bitmap picture");

    const auto undecodable = [&](HRESULT cause) {
        return PictureError(Action::Load, file,
                            "its picture data cannot be decoded (" + ErrorText(cause) + ")");
    };
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(result = decoder->GetFrame(0, &frame))) throw undecodable(result);
    ComPtr<IWICBitmapSource> bgr;
    // Palette, grey and 32-bit frames are converted too, so the copying below deals with one
    // layout.
    if (FAILED(result = WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.Get(), &bgr)))
        throw undecodable(result);
    // A picture of 300 x 80 with a box of 100 x 100 gives an image of 100 x 80: its top left part,
    // unscaled.
    UINT width = 0, height = 0;
    if (FAILED(result = bgr->GetSize(&width, &height))) throw undecodable(result);

    // Only the part inside the box is decoded.
    Image image(std::min<int>(width, maxWidth), std::min<int>(height, maxHeight));
    // A zero side leaves no pixels to copy, so WIC is not asked for an empty rectangle.
    if (image.width() == 0 || image.height() == 0) return image;
    // Rows are packed without padding: 5 pixels take 15 bytes, not 16, and CopyPixels is told so.
    const UINT stride = UINT(image.width()) * kBytesPerPixel;
    std::vector<BYTE> pixels(std::size_t(stride) * image.height());
    const WICRect part{0, 0, image.width(), image.height()};
    if (FAILED(result = bgr->CopyPixels(&part, stride, UINT(pixels.size()), pixels.data())))
        throw undecodable(result);
    for (int y = 0; y < image.height(); ++y) {
        const BYTE* source = pixels.data() + std::size_t(y) * stride;
        ColourValue* target = image.row(y);
        // A BGR pixel has blue at byte 0 and red at byte 2, while Rgb takes red first.
        for (int x = 0; x < image.width(); ++x, source += kBytesPerPixel)
            target[x] = Rgb(source[2], source[1], source[0]);
    }
    return image;
}

void WicPictureIo::Save(const std::filesystem::path& file, const Image& image) {
    const auto failed = [&](const std::string& cause) {
        return PictureError(Action::Save, file, cause);
    };
    const auto encoding = [&](HRESULT cause) {
        return failed("the bitmap cannot be encoded (" + ErrorText(cause) + ")");
    };

    ComPtr<IStream> memory;
    // The stream allocates its own memory and, by TRUE, frees it on its last release.
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, &memory);
    if (FAILED(result)) throw encoding(result);
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(result = factory_->CreateEncoder(GUID_ContainerFormatBmp, nullptr, &encoder)) ||
        FAILED(result = encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache)))
        throw encoding(result);
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    // Initialize must come before the size and format, and these before the pixels.
    if (FAILED(result = encoder->CreateNewFrame(&frame, &options)) ||
        FAILED(result = frame->Initialize(options.Get())) ||
        FAILED(result = frame->SetSize(UINT(image.width()), UINT(image.height()))))
        throw encoding(result);
    // SetPixelFormat writes back the format that the encoder will really use, so even a successful
    // call needs the comparison: in another format the BGR bytes would be misread.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(result = frame->SetPixelFormat(&format))) throw encoding(result);
    if (format != GUID_WICPixelFormat24bppBGR)
        throw failed("the bitmap encoder does not write 24-bit pictures");

    const UINT stride = UINT(image.width()) * kBytesPerPixel;
    std::vector<BYTE> pixels(std::size_t(stride) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const ColourValue* source = image.row(y);
        BYTE* target = pixels.data() + std::size_t(y) * stride;
        for (int x = 0; x < image.width(); ++x, target += kBytesPerPixel) {
            target[0] = BlueOf(source[x]);
            target[1] = GreenOf(source[x]);
            target[2] = RedOf(source[x]);
        }
    }
    // The frame is committed before the encoder; until both are done, memory holds no complete
    // bitmap.
    if (FAILED(result = frame->WritePixels(UINT(image.height()), stride, UINT(pixels.size()),
                                           pixels.data())) ||
        FAILED(result = frame->Commit()) || FAILED(result = encoder->Commit()))
        throw encoding(result);
    const std::vector<BYTE> bytes = Bytes(*memory.Get());
    if (bytes.empty()) throw failed("the encoded bitmap cannot be read back");

    // Written beside the target, flushed, then moved over it: the file is replaced whole or not
    // at all.
    std::filesystem::path temporaryPath = file;
    // Process 1234 saving strip.bmp writes strip.bmp.1234.tmp. The id keeps two processes apart,
    // and the shared folder lets the move be a rename.
    temporaryPath += L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    // Declared outside the block below, so that on a throw the output handle closes first: opened
    // without sharing, the file could not be deleted while open.
    TemporaryFile temporary(temporaryPath);
    {
        UniqueHandle output(CreateFileW(temporary.path().c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output.get() == INVALID_HANDLE_VALUE) {
            output.release();
            const DWORD cause = GetLastError();
            temporary.Release();  // nothing was created
            throw failed(ErrorText(cause));
        }
        DWORD written = 0;
        if (!WriteFile(output.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(output.get()))
            throw failed(ErrorText(GetLastError()));
    }
    // The block's end has closed the file by now; the open handle, which shares nothing, would
    // make the move fail.
    if (!MoveFileExW(temporary.path().c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw failed(ErrorText(GetLastError()));
    temporary.Release();
}

}  // namespace zephrane
