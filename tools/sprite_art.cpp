/*
 * Converts sprite sets between text drawings and the bytes of binary data files. On the way out,
 * parseArt checks the text and yields colour indices, setData and grhData turn them into words and
 * bit planes, and memoryImage puts a seven-byte header in front for writeBinary to store. On the
 * way back, readBinary, memoryImageData and decodeImage undo those steps in reverse. Both
 * directions depend on one layout: little-endian 16-bit words, and pixel rows split into four
 * planes. Nothing is kept between calls, and bad input is reported by throwing ArtError.
 */
#include "sprite_art.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "machine/image_layout.h"

namespace kv::art {

namespace {

// Where the data is said to have been saved from; the game ignores it, so any fixed value
// keeps the files reproducible.
constexpr std::uint16_t kSavedSegment = 0x1000;
constexpr std::uint16_t kSavedOffset = 0x0000;
// The first byte of a memory-image file; memoryImageData refuses a file that starts with anything
// else.
constexpr std::uint8_t kSignature = 0xFD;
// One signature byte, then three words: segment, offset and data length.
constexpr std::size_t kHeaderBytes = 7;
// The loader sizes a set's image area with a 16-bit signed product.
constexpr long kMaxAreaWords = 32767;

// Keeps the low 16 bits, low byte first: 0x1234 becomes 34 12. A length up to 65535 therefore
// survives, although wordAt would read it back as negative.
void appendWord(std::vector<std::uint8_t>& out, int word) {
    const auto u = static_cast<std::uint16_t>(word);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

// Reads a signed word, so bytes FF FF give -1 and callers can reject sizes that are not positive.
// The caller must have checked that at + 1 is inside the data.
int wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// parseArt splits at '\n' alone, so a file with CR LF line ends leaves a '\r' here that would
// otherwise count as a pixel. Leading blanks stay.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

int parseCount(std::string_view text, const std::string& where) {
    int value = 0;
    // Five digits at most keep the value at or below 99999, so the sum below cannot overflow. A
    // missing word arrives here as empty text.
    if (text.empty() || text.size() > 5) throw ArtError(where + "expected a number");
    for (char c : text) {
        if (c < '0' || c > '9')
            throw ArtError(where + "expected a number, got \"" + std::string(text) + "\"");
        value = value * 10 + (c - '0');
    }
    return value;
}

// Used both for the size limit in parseArt and for the word setData writes, so the number checked
// is the number stored.
std::size_t wordsPerImageOf(const SpriteArt& art) {
    return imageWords(art.width, art.height);
}

}  // namespace

// Goes through the text line by line, collecting pixel rows, and cuts them into images only once
// the totals agree. fileName serves just to label errors.
SpriteArt parseArt(std::string_view text, const std::string& fileName) {
    SpriteArt art;
    // Without an "images" line the file holds a single image.
    int count = 1;
    std::vector<std::string> rows;
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimRight(text.substr(0, end));
        // The last line may lack a newline; then the whole rest is consumed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        const std::string where = fileName + ":" + std::to_string(lineNo) + ": ";
        if (line.empty() || line.front() == '#') continue;
        // No palette character is a space, so a space inside the line marks a setting rather than
        // a pixel row.
        if (line.find(' ') != std::string_view::npos) {
            std::istringstream words{std::string(line)};
            std::string key, a, b, rest;
            // Words that are not there stay empty, which is how the tests below count them. "size
            // 16" has an empty b and "size 16 12 x" a filled rest, and both are refused.
            words >> key >> a >> b >> rest;
            if (!rows.empty())
                throw ArtError(where + "\"" + key + "\" must come before the pixel rows");
            if (key == "size" && !b.empty() && rest.empty()) {
                art.width = parseCount(a, where);
                art.height = parseCount(b, where);
                if (art.width < 1 || art.width > 320 || art.height < 1 || art.height > 200) {
                    throw ArtError(where + "size must be 1..320 by 1..200 pixels");
                }
            } else if (key == "images" && b.empty()) {
                count = parseCount(a, where);
                if (count < 1) throw ArtError(where + "a set needs at least one image");
            } else {
                throw ArtError(where + "expected \"size WIDTH HEIGHT\" or \"images COUNT\"");
            }
            continue;
        }
        // Width 0 means no size line has been seen, since an accepted one is at least 1.
        if (art.width == 0) throw ArtError(where + "a \"size WIDTH HEIGHT\" line must come first");
        if (static_cast<int>(line.size()) != art.width) {
            throw ArtError(where + "row has " + std::to_string(line.size()) +
                           " pixels, the size line says " + std::to_string(art.width));
        }
        // Checking here guarantees that kPalette.find succeeds for every character when the rows
        // are turned into indices below.
        const std::size_t bad = line.find_first_not_of(kPalette);
        if (bad != std::string_view::npos) {
            throw ArtError(where + "'" + std::string(1, line[bad]) +
                           "' is not a colour (use . 1-9 a-f)");
        }
        rows.emplace_back(line);
    }
    if (art.width == 0) throw ArtError(fileName + ": no \"size WIDTH HEIGHT\" line");
    // The rows of all images follow one another without separators: 3 images of 12 rows need
    // exactly 36.
    const std::size_t expected = static_cast<std::size_t>(count) * art.height;
    if (rows.size() != expected) {
        throw ArtError(fileName + ": " + std::to_string(rows.size()) + " pixel rows, but " +
                       std::to_string(count) + " image(s) of " + std::to_string(art.height) +
                       " rows need " + std::to_string(expected));
    }
    if (static_cast<long>(count) * static_cast<long>(wordsPerImageOf(art)) > kMaxAreaWords) {
        throw ArtError(fileName + ": the images are too large for one set");
    }
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> pixels;
        pixels.reserve(static_cast<std::size_t>(art.width) * art.height);
        for (int y = 0; y < art.height; ++y) {
            // Image i owns the rows from i * height on; a character's position in kPalette is its
            // colour index, so 'a' gives 10.
            for (char c : rows[static_cast<std::size_t>(i) * art.height + y]) {
                pixels.push_back(static_cast<std::uint8_t>(kPalette.find(c)));
            }
        }
        art.images.push_back(std::move(pixels));
    }
    return art;
}

// Writes width and height, then for each row its four planes one after the other, pb bytes each.
// Plane p holds bit p of the colour, so colour 5 sets its pixel in planes 0 and 2. pixels must
// hold width * height entries.
std::vector<std::uint8_t> encodeImage(int width, int height,
                                      const std::vector<std::uint8_t>& pixels) {
    const int pb = planeBytes(width);
    std::vector<std::uint8_t> out;
    out.reserve(2 * imageWords(width, height));
    appendWord(out, width);
    appendWord(out, height);
    for (int y = 0; y < height; ++y) {
        for (int plane = 0; plane < 4; ++plane) {
            for (int b = 0; b < pb; ++b) {
                std::uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = b * 8 + bit;
                    if (x < width &&
                        (pixels[static_cast<std::size_t>(y) * width + x] >> plane & 1)) {
                        // The leftmost pixel is the highest bit: x = 10 lands in byte 1 under mask
                        // 0x20. Bits beyond the width stay 0.
                        byte |= static_cast<std::uint8_t>(0x80 >> bit);
                    }
                }
                out.push_back(byte);
            }
        }
    }
    // Gives each image exactly the length that setData announces, because readers find image i by
    // multiplying.
    out.resize(2 * imageWords(width, height), 0);
    return out;
}

std::vector<std::uint8_t> decodeImage(const std::vector<std::uint8_t>& bytes, std::size_t start,
                                      int& width, int& height) {
    // Compared as what is left after `start`: a start computed from a damaged header may be
    // so large that adding to it wraps.
    if (start > bytes.size() || bytes.size() - start < 4)
        throw ArtError("image starts past the end of the data");
    // width and height are set before they are checked, so after a throw the caller may find them
    // changed.
    width = wordAt(bytes, start);
    height = wordAt(bytes, start + 2);
    if (width <= 0 || height <= 0) throw ArtError("image has no pixels");
    // The subtraction cannot wrap, as the first check has put start within the data.
    if (bytes.size() - start < 2 * imageWords(width, height))
        throw ArtError("image runs past the end of the data");
    const int pb = planeBytes(width);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = start + 4 + static_cast<std::size_t>(y) * 4 * pb;
        for (int x = 0; x < width; ++x) {
            int colour = 0;
            for (int plane = 0; plane < 4; ++plane) {
                // Mirrors encodeImage: for x = 10 this takes byte 1 of the plane and shifts it
                // right by 5.
                const std::uint8_t byte = bytes[row + plane * pb + x / 8];
                colour |= ((byte >> (7 - x % 8)) & 1) << plane;
            }
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(colour);
        }
    }
    return pixels;
}

// The counts fit a signed word when the art comes from parseArt, which limits the area of the
// whole set.
std::vector<std::uint8_t> setData(const SpriteArt& art) {
    // Words per image, width, height, image count: the loader reads words 0 and 3.
    std::vector<std::uint8_t> out;
    appendWord(out, static_cast<int>(wordsPerImageOf(art)));
    appendWord(out, art.width);
    appendWord(out, art.height);
    appendWord(out, static_cast<int>(art.images.size()));
    return out;
}

// Images are joined without a table of offsets; this works because all of them share one size.
std::vector<std::uint8_t> grhData(const SpriteArt& art) {
    std::vector<std::uint8_t> out;
    for (const auto& pixels : art.images) {
        const std::vector<std::uint8_t> image = encodeImage(art.width, art.height, pixels);
        out.insert(out.end(), image.begin(), image.end());
    }
    return out;
}

std::vector<std::uint8_t> memoryImage(const std::vector<std::uint8_t>& data) {
    // The header has a single 16-bit word for the length.
    if (data.size() > 0xFFFF) throw ArtError("data too long for a memory-image file");
    std::vector<std::uint8_t> out{kSignature};
    appendWord(out, kSavedSegment);
    appendWord(out, kSavedOffset);
    appendWord(out, static_cast<int>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> memoryImageData(const std::vector<std::uint8_t>& file,
                                          const std::string& fileName) {
    if (file.size() < kHeaderBytes || file[0] != kSignature) {
        throw ArtError(fileName + ": not a memory-image file");
    }
    // The length is unsigned here, unlike in wordAt: bytes 08 01 mean 264. Bytes after that length
    // are ignored, and the saved segment and offset are not looked at.
    const std::size_t length = file[5] | (static_cast<std::size_t>(file[6]) << 8);
    if (file.size() < kHeaderBytes + length) throw ArtError(fileName + ": truncated");
    return {file.begin() + kHeaderBytes, file.begin() + kHeaderBytes + length};
}

std::vector<std::uint8_t> readBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ArtError(path + ": cannot be opened");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opened in binary mode as well, so a '\r' can remain in the text; parseArt trims it.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ArtError(path + ": cannot be opened");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBinary(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A small file reaches the disk only when it is closed, so that is where it can fail.
    out.close();
    // Stream errors stick, so this one test also catches a failed open or write.
    if (!out) throw ArtError(path + ": cannot be written");
}

}  // namespace kv::art
