#include "jobs/nv_jobs.h"

#include <algorithm>

namespace nvimage {
namespace {
const QByteArray justifyLeft("\x1b\x61\x00", 3);
const QByteArray justifyCentering("\x1b\x61\x01", 3);
const QByteArray crlf("\r\n");

QByteArray sampleBlock(int image) {
    QByteArray block;
    block += justifyCentering;
    block += QByteArray("\x1c\x70", 2) + char(image) + '\0';
    block += justifyLeft;
    block += "*Lefting_AAAAAAAAAA*" + crlf + crlf;
    block += justifyCentering + "*Centering_BBBBBBBBB_Lefting + CRLF*" + justifyLeft + crlf;
    block += "Centering_CCCCCCCCCC" + crlf + "Centering_DDDDDDDDDD" + crlf;
    block += justifyCentering + "*Centering_XXXXXXXXXX+CRLF _Lefting*" + crlf + crlf;
    block += justifyLeft + "*Lefting_YYYYYYYYYY" + crlf + crlf;
    return block;
}
} // namespace

QByteArray printJob(int listed) {
    const int images = std::clamp(listed, 1, maxImages);
    QByteArray job;
    for (int i = 1; i <= images; ++i)
        job += sampleBlock(i);
    return job;
}

QByteArray clearJob() {
    return QByteArray("\x1c\x71\x01\x00\x00\x00\x00", 7);
}

} // namespace nvimage
