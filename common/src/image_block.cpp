/*
 * Calls the converter at most twice, then cuts the buffer down to the length it reported.
 */
#include "qzcommon/image_block.h"

namespace qz::common {

int imageBlock(ImageBlockFunction convert, const char *path, int dither, int maxWidth, int threshold,
               std::string &block) {
    block.assign(kFirstImageBlockBuffer, '\0');
    std::int32_t length = 0;
    std::int32_t result = convert(path, dither, maxWidth, threshold, block.data(),
                                  static_cast<std::int32_t>(block.size()), &length);
    // A second call is made only when the named length really exceeds the first buffer; a
    // 200000-byte block is fetched with exactly that capacity.
    if (result == QZ_IMAGE_BUFFER_SMALL && length > static_cast<std::int32_t>(block.size())) {
        block.assign(static_cast<std::size_t>(length), '\0');
        result = convert(path, dither, maxWidth, threshold, block.data(), length, &length);
    }
    // A length outside the buffer clears the block, but the result is still returned unchanged.
    if (result == QZ_IMAGE_OK && length >= 0 && static_cast<std::size_t>(length) <= block.size())
        block.resize(static_cast<std::size_t>(length));
    else
        block.clear();
    return result;
}

} // namespace qz::common
