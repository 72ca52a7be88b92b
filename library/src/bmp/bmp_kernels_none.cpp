// Processors without a vector kernel set that the build knows: the portable kernels serve.
#include "bmp/bmp_kernels.h"

namespace qz::bitmap::kernels {

const Set *vectorSet() {
    return nullptr;
}

} // namespace qz::bitmap::kernels
