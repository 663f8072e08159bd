/* floor-once DIR: the install's work done the cheapest durable way, with none of our code, as a
 * whole process to time install-once against. The same fifteen JPEG decodes through
 * libjpeg-turbo, of the top rows that the install reads only (floor-top-rows.h), the same four
 * shade copies a strip, the same sixteen 24-bit bitmaps of the same
 * sizes; each written to a temporary file, flushed and renamed over its target, and each of the
 * three folders flushed once at the end. Exits 0 when every file was written. */
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
/* jpeglib.h needs size_t and FILE declared before it. */
#include <jpeglib.h>

#include "floor-top-rows.h"

enum {
    kTile = 100,
    kStripWidth = 501,
    kStripHeight = 101,
    kBackgroundWidth = 320,
    kBackgroundHeight = 240,
    kHeaders = 14 + 40,
};

/* The game's names again, here as the floor takes none of our code. */
static const char* const kFolders[] = {"Graphics", "Graphics/Real", "Graphics/Wierd"};

static void put32(uint8_t* out, uint32_t value) {
    out[0] = (uint8_t)value;
    out[1] = (uint8_t)(value >> 8);
    out[2] = (uint8_t)(value >> 16);
    out[3] = (uint8_t)(value >> 24);
}

static uint32_t stride_of(int width) {
    return ((uint32_t)width * 3 + 3) / 4 * 4;
}

/* Headers of a bottom-up 24-bit bitmap; the caller's buffer is zeroed. */
static void put_headers(uint8_t* out, int width, int height) {
    const uint32_t pixels = stride_of(width) * (uint32_t)height;
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, kHeaders + pixels);
    put32(out + 10, kHeaders);
    put32(out + 14, 40);
    put32(out + 18, (uint32_t)width);
    put32(out + 22, (uint32_t)height);
    out[26] = 1;
    out[28] = 24;
    put32(out + 34, pixels);
    put32(out + 38, 2835);
    put32(out + 42, 2835);
}

static uint8_t* pixel_at(uint8_t* bitmap, int width, int height, int x, int y) {
    return bitmap + kHeaders + (size_t)(height - 1 - y) * stride_of(width) + (size_t)x * 3;
}

static int replace_whole(const char* file, const uint8_t* bytes, size_t size) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.floor.tmp", file);
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < size) {
        const ssize_t count = write(fd, bytes + written, size - written);
        if (count <= 0) break;
        written += (size_t)count;
    }
    const int ok = written == size && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || rename(temporary, file) != 0) {
        unlink(temporary);
        return -1;
    }
    return 0;
}

/* Decodes DIR/base.jpg into a 501 x 101 strip with its four shade copies and writes base.bmp. */
static int expand(const char* dir, const char* base, uint8_t* strip, uint8_t* row,
                  const uint8_t shades[4][256], struct top_rows_source* source) {
    char file[4096];
    snprintf(file, sizeof file, "%s/%s.jpg", dir, base);
    FILE* input = fopen(file, "rb");
    if (!input) {
        fprintf(stderr, "floor-once: %s/%s.bmp not written: no %s\n", dir, base, file);
        return -1;
    }
    struct jpeg_decompress_struct info;
    struct jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    top_rows_source(&info, source, input, kStripHeight);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);

    const size_t size = kHeaders + (size_t)stride_of(kStripWidth) * kStripHeight;
    memset(strip, 0, size);
    put_headers(strip, kStripWidth, kStripHeight);
    const int width = info.output_width < kTile ? (int)info.output_width : kTile;
    for (int y = 0; y < kStripHeight && info.output_scanline < info.output_height; ++y) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        if (y >= kTile) continue;
        for (int x = 0; x < width; ++x) {
            const uint8_t* source = row + 3 * x;
            for (int copy = 0; copy < 5; ++copy) {
                uint8_t* target = pixel_at(strip, kStripWidth, kStripHeight, copy * kTile + x, y);
                for (int c = 0; c < 3; ++c)
                    target[2 - c] = copy ? shades[copy - 1][source[c]] : source[c];
            }
        }
    }
    jpeg_destroy_decompress(&info);
    fclose(input);

    snprintf(file, sizeof file, "%s/%s.bmp", dir, base);
    return replace_whole(file, strip, size);
}

static int background(const char* dir) {
    const size_t size = kHeaders + (size_t)stride_of(kBackgroundWidth) * kBackgroundHeight;
    uint8_t* bitmap = calloc(1, size);
    if (!bitmap) return -1;
    put_headers(bitmap, kBackgroundWidth, kBackgroundHeight);
    for (int y = 0; y < kBackgroundHeight; ++y)
        for (int x = 0; x < kBackgroundWidth; ++x) {
            uint8_t* target = pixel_at(bitmap, kBackgroundWidth, kBackgroundHeight, x, y);
            target[0] = (uint8_t)y;
            target[2] = (uint8_t)(255 - y);
        }
    char file[4096];
    snprintf(file, sizeof file, "%s/Graphics/Background.bmp", dir);
    const int status = replace_whole(file, bitmap, size);
    free(bitmap);
    return status;
}

int main(int argc, char* argv[]) {
    if (argc != 2) {
        fprintf(stderr, "usage: floor-once GAME-FOLDER\n");
        return 2;
    }
    const char* dir = argv[1];
    uint8_t shades[4][256];
    for (int copy = 0; copy < 4; ++copy)
        for (int value = 0; value < 256; ++value)
            shades[copy][value] = (uint8_t)lround(value / (1.3 + 0.8 * copy));

    static uint8_t strip[kHeaders + 1504 * kStripHeight];
    static uint8_t row[4 * 65535];
    static struct top_rows_source source;
    char graphics[4096], base[16];
    snprintf(graphics, sizeof graphics, "%s/Graphics", dir);
    /* Like the install, the first failure ends the run. */
    int failed = expand(graphics, "X", strip, row, (const uint8_t(*)[256])shades, &source) != 0;
    for (int i = 1; i <= 7 && !failed; ++i) {
        snprintf(base, sizeof base, "Real/%d", i);
        failed |= expand(graphics, base, strip, row, (const uint8_t(*)[256])shades, &source) != 0;
        snprintf(base, sizeof base, "Wierd/%d", i);
        failed = failed ||
                 expand(graphics, base, strip, row, (const uint8_t(*)[256])shades, &source) != 0;
    }
    failed = failed || background(dir) != 0;

    for (size_t i = 0; i < sizeof kFolders / sizeof kFolders[0]; ++i) {
        char folder[4096];
        snprintf(folder, sizeof folder, "%s/%s", dir, kFolders[i]);
        const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        failed |= fd < 0 || fsync(fd) != 0;
        if (fd >= 0) close(fd);
    }
    if (failed) fprintf(stderr, "floor-once: not every file was written\n");
    return failed;
}
