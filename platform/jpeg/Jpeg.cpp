// libjpeg-turbo behind platform/Jpeg.h. The library's error exit would end the process; ours
// jumps back to the call that started the coding.
#include "platform/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace platform {
namespace {

// pub has to stay the first member: the library hands back a pointer to it, and ErrorExit casts
// that pointer to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the message before jumping, while info still holds the error code and its parameters. It
// never returns to the library, which relies on that.
void ErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// A warning means corrupt or truncated data that the library would paper over with grey; a
// texture level made of it is no better than a failed one.
void EmitMessage(j_common_ptr info, int level) {
    // Warnings arrive with level -1 and end the coding like an error; trace messages, level 0 and
    // up, are dropped.
    if (level < 0) ErrorExit(info);
}

void OutputMessage(j_common_ptr) {}

void InitErrors(ErrorManager& err) {
    // Fills in the whole table, so the three overrides have to follow it.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    err.pub.emit_message = EmitMessage;
    err.message[0] = 0;
}

// State that must survive a longjmp lives outside the function that calls setjmp.
struct CompressJob {
    jpeg_compress_struct info;
    ErrorManager err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
};

bool RunCompress(CompressJob& job, const uint8_t* rgb, uint32_t width, uint32_t height, int quality) {
    // Set before the first library call, since creation can already fail. ErrorExit lands here a
    // second time with the value 1.
    if (setjmp(job.err.jump)) return false;
    jpeg_create_compress(&job.info);
    job.created = true;
    // A null buffer makes the library allocate the output with malloc; the final pointer and size
    // are in the job once jpeg_finish_compress has run.
    jpeg_mem_dest(&job.info, &job.buffer, &job.size);
    job.info.image_width = width;
    job.info.image_height = height;
    job.info.input_components = 3;
    job.info.in_color_space = JCS_RGB;
    // Derives its defaults from in_color_space and installs standard quantization tables, so it
    // has to come after the colour space and before the quality.
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, quality, TRUE);
    jpeg_start_compress(&job.info, TRUE);
    const size_t stride = size_t(width) * 3;
    while (job.info.next_scanline < job.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(job.info.next_scanline) * stride);
        jpeg_write_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_compress(&job.info);
    return true;
}

struct DecompressJob {
    jpeg_decompress_struct info;
    ErrorManager err;
    bool created = false;
    const char* problem = nullptr;
};

bool RunDecompress(DecompressJob& job, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                   uint8_t* out) {
    if (setjmp(job.err.jump)) return false;
    jpeg_create_decompress(&job.info);
    job.created = true;
    jpeg_mem_src(&job.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&job.info, TRUE);
    // jpeg_read_header sets defaults for these fields, so they are chosen after it and before
    // jpeg_start_decompress.
    job.info.dct_method = JDCT_ISLOW;
    job.info.out_color_space = JCS_RGB;
    // Checked before any pixels are decoded. A greyscale file, with one component, is refused even
    // though the library could expand it to RGB.
    if (job.info.image_width != width || job.info.image_height != height || job.info.num_components != 3) {
        job.problem = "Image size or components do not match the level";
        return false;
    }
    jpeg_start_decompress(&job.info);
    if (job.info.output_width != width || job.info.output_height != height || job.info.output_components != 3) {
        job.problem = "Image size or components do not match the level";
        return false;
    }
    const size_t stride = size_t(width) * 3;
    // The row comes from the library's image pool, which is freed with the decompressor, so a
    // longjmp out of the loop does not leak it.
    JSAMPARRAY row = (*job.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.info), JPOOL_IMAGE,
                                                   JDIMENSION(stride), 1);
    while (job.info.output_scanline < job.info.output_height) {
        // Taken before the read, which advances output_scanline. With width 4 the stride is 12, so
        // row 2 lands at byte 24.
        const size_t y = job.info.output_scanline;
        if (jpeg_read_scanlines(&job.info, row, 1) != 1) {
            job.problem = "Stream ended early";
            return false;
        }
        std::memcpy(out + y * stride, row[0], stride);
    }
    jpeg_finish_decompress(&job.info);
    return true;
}

}  // namespace

// Appends the stream to out, keeping what is already there; on failure out is left as it was.
bool JpegCompressRgb(const uint8_t* rgb, uint32_t width, uint32_t height, int quality,
                     std::vector<uint8_t>& out, std::string* error) {
    if (!rgb || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        if (error) *error = "Bad image size";
        return false;
    }
    CompressJob job;
    std::memset(&job.info, 0, sizeof(job.info));
    InitErrors(job.err);
    job.info.err = &job.err.pub;
    const bool ok = RunCompress(job, rgb, width, height, quality);
    if (job.created) jpeg_destroy_compress(&job.info);
    if (ok && job.buffer) out.insert(out.end(), job.buffer, job.buffer + job.size);
    if (!ok && error) *error = job.err.message;
    std::free(job.buffer);
    return ok;
}

bool JpegDecompressRgb(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint8_t* out,
                       std::string* error) {
    if (!data || size == 0 || !out || width == 0 || height == 0) {
        if (error) *error = "Empty stream";
        return false;
    }
    DecompressJob job;
    std::memset(&job.info, 0, sizeof(job.info));
    InitErrors(job.err);
    job.info.err = &job.err.pub;
    const bool ok = RunDecompress(job, data, size, width, height, out);
    if (job.created) jpeg_destroy_decompress(&job.info);
    if (!ok && error) *error = job.problem ? job.problem : job.err.message;
    return ok;
}

}  // namespace platform
