// Writes the sample world into the folder named on the command line (the
// program folder of the build).
#include <cstdio>
#include <exception>

#include "tools/SampleWorld.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: samplegen FOLDER\n", stderr);
        return 2;
    }
    try {
        tools::WriteSampleWorld(argv[1]);
    } catch (const std::exception& e) {
        std::fputs("samplegen: ", stderr);
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    return 0;
}
