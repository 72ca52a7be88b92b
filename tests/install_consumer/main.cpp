// Sends one line to the port named on the command line with the installed library.
#include <qz4100.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer PORT\n");
        return 2;
    }
    static const char line[] = "consumer-ok\n";
    const int rc = sendx(line, argv[1], 0, 0, static_cast<int>(sizeof line) - 1, 0, 0, nullptr);
    std::printf("sendx: %d\n", rc);
    return rc;
}
