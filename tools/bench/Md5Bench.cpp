// Hashes one file with CMD5 and prints the digest, the seconds spent and the
// throughput. Without a block size it reads the way the launcher checks
// packages (UpdateFromStream, 1024-byte blocks); with one it reads blocks of
// that many KiB and calls Update, which separates the digest's own speed from
// the cost of small reads. Used by tools/bench/md5.sh.
#include "CMD5.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

void HashInBlocks(CMD5& md5, std::ifstream& stream, size_t blockSize) {
    std::vector<char> block(blockSize);
    while (stream.read(block.data(), static_cast<std::streamsize>(block.size())) || stream.gcount() > 0)
        md5.Update(block.data(), static_cast<size_t>(stream.gcount()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: md5_bench FILE [BLOCK_KIB]\n");
        return 2;
    }
    size_t blockKib = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
    std::ifstream stream(argv[1], std::ios::binary);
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
