/*
 * Builds the two NV image jobs as raw command bytes: printJob strings together one sampleBlock per
 * image, and clearJob is a single fixed command.
 */
#include "jobs/nv_jobs.h"

#include <algorithm>

namespace jobs::nvimage {
namespace {
// The explicit length keeps the closing zero byte, which a plain C string would drop.
const Bytes justifyLeft("\x1b\x61\x00", 3);
const Bytes justifyCentering("\x1b\x61\x01", 3);
const Bytes crlf("\r\n");

Bytes sampleBlock(int image) {
    Bytes block;
    block += justifyCentering;
    block += Bytes("\x1c\x70", 2) + char(image) + '\0';
    block += justifyLeft;
    block += "*Lefting_AAAAAAAAAA*" + crlf + crlf;
    block += justifyCentering + "*Centering_BBBBBBBBB_Lefting + CRLF*" + justifyLeft + crlf;
    block += "Centering_CCCCCCCCCC" + crlf + "Centering_DDDDDDDDDD" + crlf;
    block += justifyCentering + "*Centering_XXXXXXXXXX+CRLF _Lefting*" + crlf + crlf;
    block += justifyLeft + "*Lefting_YYYYYYYYYY" + crlf + crlf;
    return block;
}
} // namespace

Bytes printJob(int listed) {
    // 0 or less still prints image 1, and 300 becomes 255, so the number fits its single byte.
    const int images = std::clamp(listed, 1, maxImages);
    Bytes job;
    for (int i = 1; i <= images; ++i)
        job += sampleBlock(i);
    return job;
}

Bytes clearJob() {
    return Bytes("\x1c\x71\x01\x00\x00\x00\x00", 7);
}

} // namespace jobs::nvimage
