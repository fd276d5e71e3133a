// Writes the pass and fail sounds into the folder named on the command line
// (the program folder of the build).
#include <cstdio>
#include <exception>

#include "tools/SoundFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: soundgen FOLDER\n", stderr);
        return 2;
    }
    try {
        tools::WriteSoundFiles(argv[1]);
    } catch (const std::exception& e) {
        std::fputs("soundgen: ", stderr);
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    return 0;
}
