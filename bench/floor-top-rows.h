/* The floor's source of JPEG bytes: only what the top rows of a picture need is decoded, whatever
 * its coding, the cheapest way libjpeg-turbo allows. */
#pragma once

#include <stdio.h>
/* jpeglib.h needs size_t and FILE declared before it. */
#include <jpeglib.h>

struct top_rows_source {
    struct jpeg_source_mgr pub;
    struct jpeg_progress_mgr progress;
    FILE* input;
    int skipped_scan;
    int cut;
    JOCTET buffer[65536];
};

/* Reads `input` into `info` so that a progressive picture is decoded only for its top `rows`: its
 * frame shown to libjpeg as tall as they need, in whole rows of blocks, and the rest of each scan
 * skipped to the next marker. A baseline picture is read as far as its reader reads it. */
void top_rows_source(j_decompress_ptr info, struct top_rows_source* source, FILE* input, int rows);
