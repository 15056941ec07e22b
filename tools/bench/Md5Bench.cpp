// Hashes one file with CMD5 and prints the digest, the seconds spent and the
// throughput. Without a mode it reads the way the launcher checks packages
// (CHashInputFile, UpdateFromStream's 1024-byte blocks over its large
// buffer); "plain" makes the same 1024-byte reads on a stream with its own
// small buffer; a number reads blocks of that many KiB and calls Update,
// which separates the digest's own speed from the cost of the reads. Used by
// tools/bench/md5.sh.
#include "CMD5.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

void HashInBlocks(CMD5& md5, std::ifstream& stream, size_t blockSize) {
    std::vector<char> block(blockSize);
    while (stream.read(block.data(), static_cast<std::streamsize>(block.size())) || stream.gcount() > 0)
        md5.Update(block.data(), static_cast<size_t>(stream.gcount()));
}

std::wstring Widen(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    wide.resize(wide.size() - 1);
    return wide;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: md5_bench FILE [plain|BLOCK_KIB]\n");
        return 2;
    }
    const bool plain = argc == 3 && std::strcmp(argv[2], "plain") == 0;
    size_t blockKib = argc == 3 && !plain ? std::strtoul(argv[2], nullptr, 10) : 0;
    CHashInputFile launcherFile(Widen(argv[1]));
    std::ifstream plainStream(argv[1], std::ios::binary);
    std::ifstream& stream = plain || blockKib > 0 ? plainStream : launcherFile.Stream();
    if (!stream.is_open()) {
        std::fprintf(stderr, "md5_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    stream.seekg(0, std::ios::end);
    double bytes = static_cast<double>(stream.tellg());
    stream.seekg(0, std::ios::beg);

    CMD5 md5;
    auto start = std::chrono::steady_clock::now();
    if (blockKib == 0)
        md5.UpdateFromStream(stream);
    else
        HashInBlocks(md5, stream, blockKib * 1024);
    std::string digest = md5.ToHexString();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%s %.3f %.1f\n", digest.c_str(), seconds, bytes / (1024.0 * 1024.0) / seconds);
    return 0;
}
