/*
 * Saves a picture of colour numbers as a PNG and turns any failure into one line for the user.
 * writeScreenshot expands the pixels to RGB, opens an OutputTarget, lets encode drive libpng over
 * a stdio stream, and tells the target whether the whole write succeeded. Errors inside libpng
 * come back by longjmp, so the buffers belong to writeScreenshot and encode handles only raw
 * pointers.
 */
#include "app/screenshot.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/palette.h"
#include "records/output_file.h"

namespace kv {

namespace {

std::vector<png_byte> rgbRows(const Framebuffer& pixels) {
    std::vector<png_byte> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The mask keeps the index within 0 to 15. A palette value of 0x123456 becomes the bytes
        // 0x12, 0x34, 0x56.
        const std::uint32_t c = kPalette[pixels[i] & 15];
        rgb[3 * i] = static_cast<png_byte>(c >> 16);
        rgb[3 * i + 1] = static_cast<png_byte>(c >> 8);
        rgb[3 * i + 2] = static_cast<png_byte>(c);
    }
    return rgb;
}

// Quiet: the caller reports the failure in its own one line.
void pngError(png_structp png, png_const_charp) {
    // libpng does not allow its error handler to return; this lands at the setjmp in encode.
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so nothing here may own resources that need a destructor.
bool encode(std::FILE* file, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called and 1 after pngError, so any later libpng failure is
    // cleaned up here too.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string writeScreenshot(const std::string& path, const Framebuffer& pixels,
                            const std::function<void()>& beforeWaiting) {
    const auto failed = [&path](const char* reason) {
        return "cannot write the screenshot " + path + ": " + reason +
               " (name a file in a writable directory)";
    };
    std::vector<png_byte> rgb = rgbRows(pixels);
    // The row pointers reach into `rgb`, which must not be resized until encode is done.
    std::vector<png_bytep> rows(kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
        rows[y] = rgb.data() + static_cast<std::size_t>(y) * kScreenWidth * 3;

    OutputTarget target(path, beforeWaiting);
    if (target.fd() < 0) return failed(std::strerror(target.openError()));
    std::FILE* file = ::fdopen(target.fd(), "wb");
    if (file == nullptr) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(target.fd());
        return failed(std::strerror(error));
    }
    const bool encoded = encode(file, rows.data());
    // Read before fclose, which may change errno.
    const int writeError = std::ferror(file) ? errno : 0;
    // Closing flushes what stdio still buffers, so a full disk may show only here; it also closes
    // the target's descriptor.
    const bool closed = std::fclose(file) == 0;
    const int closeError = closed ? 0 : errno;
    // Called after a failure as well, with false, so the target learns the outcome either way.
    const int renameError = target.finish(encoded && writeError == 0 && closed);
    // The system's own reason goes first: a failed write may also make encode fail, and its errno
    // tells the user more.
    if (writeError != 0) return failed(std::strerror(writeError));
    if (!closed) return failed(std::strerror(closeError));
    if (!encoded) return failed("the PNG encoder failed");
    if (renameError != 0) return failed(std::strerror(renameError));
    return {};
}

}  // namespace kv
