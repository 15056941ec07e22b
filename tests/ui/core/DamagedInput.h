#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Damages inputs the way a bad disk, a cut download or a hostile file would:
// cuts, flipped bits, overwritten bytes, huge 16- and 32-bit values, repeated
// and removed stretches. Seeded, so a failing input can be made again.
namespace damaged_input {

class CMutator {
public:
    explicit CMutator(uint32_t seed) : random_(seed) {}

    // One to three damages to a copy of the seed input. Tokens, when given,
    // are pasted in too (a run of one of them stands for deep nesting).
    std::vector<unsigned char> Mutate(const std::vector<unsigned char>& seed,
                                      const std::vector<std::string>& tokens = {});
    uint32_t Next(uint32_t bound) { return bound ? static_cast<uint32_t>(random_() % bound) : 0; }

private:
    void DamageOnce(std::vector<unsigned char>& data, const std::vector<std::string>& tokens);

    std::mt19937 random_;
};

} // namespace damaged_input

namespace damaged_input {

// A buffer whose bytes end right before a page the process may not touch,
// so reading one byte past the input faults at once instead of passing
// unseen.
class CGuardedBuffer {
public:
    explicit CGuardedBuffer(size_t capacity);
    ~CGuardedBuffer();
    CGuardedBuffer(const CGuardedBuffer&) = delete;
    CGuardedBuffer& operator=(const CGuardedBuffer&) = delete;

    // The bytes copied so that they end at the guard page; null when they
    // do not fit.
    const unsigned char* Place(const std::vector<unsigned char>& bytes);

private:
    unsigned char* base_ = nullptr;
    size_t capacity_ = 0;
};

} // namespace damaged_input
