/* The floor's source of JPEG bytes; see floor-top-rows.h. No damage is looked for. */
#include "floor-top-rows.h"

#include <string.h>

static const JOCTET end_marker[] = {0xFF, JPEG_EOI};

static struct top_rows_source* source_of(j_decompress_ptr info) {
    return (struct top_rows_source*)info->src;
}

/* Keeps the last `keep` bytes not yet read and reads on after them. */
static int read_on(struct top_rows_source* source, size_t keep) {
    /* The unread tail can overlap its new place at the front, hence memmove. `keep` must not
       exceed bytes_in_buffer, and must be less than the buffer's size or fread has no room and the
       result looks like the end of input. */
    memmove(source->buffer, source->pub.next_input_byte + source->pub.bytes_in_buffer - keep, keep);
    const size_t got = fread(source->buffer + keep, 1, sizeof source->buffer - keep, source->input);
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = keep + got;
    return got > 0;
}

/* At the end of the input libjpeg is handed an end-of-image marker, so a truncated picture
   finishes instead of asking for bytes again. */
static boolean fill(j_decompress_ptr info) {
    struct top_rows_source* source = source_of(info);
    if (!read_on(source, 0)) {
        source->pub.next_input_byte = end_marker;
        source->pub.bytes_in_buffer = sizeof end_marker;
    }
    return TRUE;
}

static void skip(j_decompress_ptr info, long count) {
    struct jpeg_source_mgr* pub = info->src;
    /* A skip of 70000 with 65536 bytes held drops them all, refills and goes on with 4464. Past
       the end, each refill still yields the marker's two bytes, so the loop ends. */
    while (count > (long)pub->bytes_in_buffer) {
        count -= (long)pub->bytes_in_buffer;
        fill(info);
    }
    pub->next_input_byte += count;
    pub->bytes_in_buffer -= (size_t)count;
}

static void nothing(j_decompress_ptr info) {
    (void)info;
}

/* To the next marker that is not a restart marker. */
static void skip_rest_of_scan(struct top_rows_source* source) {
    struct jpeg_source_mgr* pub = &source->pub;
    for (;;) {
        const JOCTET* found = memchr(pub->next_input_byte, 0xFF, pub->bytes_in_buffer);
        if (!found) {
            pub->next_input_byte += pub->bytes_in_buffer;
            pub->bytes_in_buffer = 0;
            if (!read_on(source, 0)) return;
            continue;
        }
        pub->bytes_in_buffer -= (size_t)(found - pub->next_input_byte);
        pub->next_input_byte = found;
        /* An 0xFF that is the buffer's last byte is kept and moved to the front, so that the byte
           after it can be examined. */
        if (pub->bytes_in_buffer < 2 && !read_on(source, pub->bytes_in_buffer)) return;
        const int following = pub->next_input_byte[1];
        /* FF FF steps one byte, as the second FF may begin a marker; FF 00 is a data byte and FF
           D0 to D7 a restart, both passed whole. At other markers the step is 0, which leaves them
           unread for libjpeg. */
        const size_t step = following == 0xFF                              ? 1
                            : following == 0 || (following & 0xF8) == 0xD0 ? 2
                                                                           : 0;
        if (!step) return;
        pub->next_input_byte += step;
        pub->bytes_in_buffer -= step;
    }
}

/* Called before libjpeg looks for the marker after a scan that has given the cut frame's rows. */
static void progress(j_common_ptr common) {
    j_decompress_ptr info = (j_decompress_ptr)common;
    struct top_rows_source* source = source_of(info);
    /* Skipping waits until the cut frame's last block row is consumed, and happens once a scan: a
       second skip could run over the next scan. */
    if (!source->cut || info->input_iMCU_row < info->total_iMCU_rows ||
        source->skipped_scan == info->input_scan_number)
        return;
    source->skipped_scan = info->input_scan_number;
    const int marker = info->unread_marker;
    /* A pending marker other than a restart means the scan's end is already reached; skipping from
       there would lose what follows it. */
    if (marker != 0 && (marker & 0xF8) != 0xD0) return;
    info->unread_marker = 0;
    skip_rest_of_scan(source);
}

/* The frame header, when it is in the first buffer, is patched there. */
static void cut_frame(struct top_rows_source* source, int rows) {
    const JOCTET* bytes = source->buffer;
    const size_t size = source->pub.bytes_in_buffer;
    /* Starts after the two-byte start-of-image marker. A segment's length counts its own two bytes
       but not the marker's, so 2 is added. */
    for (size_t at = 2; at + 10 < size && bytes[at] == 0xFF;
         at += 2 + (size_t)(bytes[at + 2] << 8 | bytes[at + 3])) {
        const int marker = bytes[at + 1];
        if (marker == 0xDA) return;
        if (marker != 0xC2) continue;
        int most = 1;
        for (int c = 0; c < bytes[at + 9] && at + 11 + 3 * c < size; ++c)
            if ((bytes[at + 11 + 3 * c] & 0x0F) > most) most = bytes[at + 11 + 3 * c] & 0x0F;
        const int block_row = 8 * most;
        /* The height is rounded up to whole block rows: 101 rows with a largest vertical sampling
           factor of 2 give block rows of 16 and a height of 112. */
        const int needed = (rows + block_row - 1) / block_row * block_row;
        if (needed >= (bytes[at + 5] << 8 | bytes[at + 6])) return;
        source->buffer[at + 5] = (JOCTET)(needed >> 8);
        source->buffer[at + 6] = (JOCTET)needed;
        source->cut = 1;
        return;
    }
}

void top_rows_source(j_decompress_ptr info, struct top_rows_source* source, FILE* input, int rows) {
    source->input = input;
    source->skipped_scan = 0;
    source->cut = 0;
    source->pub.init_source = nothing;
    source->pub.fill_input_buffer = fill;
    source->pub.skip_input_data = skip;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = nothing;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = 0;
    /* The buffer must be filled before the cut, and the cut made before libjpeg parses the header
       from it. */
    read_on(source, 0);
    cut_frame(source, rows);
    info->src = &source->pub;
    source->progress.progress_monitor = progress;
    info->progress = &source->progress;
}
