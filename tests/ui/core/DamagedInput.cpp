/*
 * Turns a seed input into a damaged copy, and holds bytes so that they end right against a page
 * the process may not touch. CMutator::Mutate copies the seed and runs DamageOnce one to three
 * times. Every random draw comes from the one seeded generator, so the same seed and the same call
 * order give the same bytes. CGuardedBuffer reserves a page-rounded area plus one no-access page
 * when it is built, and Place then copies each input so that its last byte sits just before that
 * page.
 */
#include "DamagedInput.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace damaged_input {

std::vector<unsigned char> CMutator::Mutate(const std::vector<unsigned char>& seed,
                                            const std::vector<std::string>& tokens) {
    std::vector<unsigned char> data = seed;
    // Next(3) gives 0..2, so there are one to three damages, and each later one works on the size
    // left by the earlier ones.
    const uint32_t damages = 1 + Next(3);
    for (uint32_t i = 0; i < damages; ++i)
        DamageOnce(data, tokens);
    return data;
}

void CMutator::DamageOnce(std::vector<unsigned char>& data, const std::vector<std::string>& tokens) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    // With no tokens only cases 0 to 6 can be drawn, so the token cases never index an empty list.
    switch (Next(tokens.empty() ? 7 : 9)) {
    case 0: // cut
        // The new size is 0..size, so this only shortens the input or keeps it as it is.
        data.resize(Next(size + 1));
        break;
    case 1: // flipped bits
        for (uint32_t n = 1 + Next(8); n > 0 && size > 0; --n)
            data[Next(size)] ^= static_cast<unsigned char>(1u << Next(8));
        break;
    case 2: // overwritten bytes
        for (uint32_t n = 1 + Next(4); n > 0 && size > 0; --n)
            data[Next(size)] = static_cast<unsigned char>(Next(256));
        break;
    case 3: // a huge or boundary value where a size or offset may be
    case 4: {
        static const uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u,
                                          0x0000FFFFu, 0,           1,           12};
        if (size < 4)
            break;
        // at is at most size-4, so even a 4-byte write ends inside the data: size 10 gives at in
        // 0..6 and a last index of at most 9.
        const uint32_t at = Next(size - 3);
        uint32_t value = values[Next(sizeof(values) / sizeof(values[0]))];
        // One time in four the value is the number of bytes left from at, give or take 32: size
        // 100 and at 20 give 48..111.
        if (Next(4) == 0)
            value = size - at + Next(64) - 32;
        const uint32_t width = Next(2) ? 4 : 2;
        // The value is written low byte first.
        for (uint32_t i = 0; i < width; ++i)
            data[at + i] = static_cast<unsigned char>(value >> (8 * i));
        break;
    }
    case 5: { // a stretch repeated
        if (size == 0)
            break;
        const uint32_t from = Next(size);
        // The length is 1..min(size-from, 64), so the copied stretch stays inside the data: size
        // 10 and from 8 give a length of 1 or 2.
        const uint32_t length = 1 + Next(std::min<uint32_t>(size - from, 64));
        const std::vector<unsigned char> copy(data.begin() + from, data.begin() + from + length);
        data.insert(data.begin() + Next(size + 1), copy.begin(), copy.end());
        break;
    }
    case 6: { // a stretch removed
        if (size == 0)
            break;
        const uint32_t from = Next(size);
        data.erase(data.begin() + from, data.begin() + from + 1 + Next(std::min<uint32_t>(size - from, 64)));
        break;
    }
    case 7: { // a token pasted in
        const std::string& token = tokens[Next(static_cast<uint32_t>(tokens.size()))];
        data.insert(data.begin() + Next(size + 1), token.begin(), token.end());
        break;
    }
    case 8: { // a long run of one token: deep nesting, huge values
        const std::string& token = tokens[Next(static_cast<uint32_t>(tokens.size()))];
        // One draw in 64 makes 20000 to 99999 copies; the others make 1 to 200.
        const uint32_t count = Next(64) == 0 ? 20000 + Next(80000) : 1 + Next(200);
        std::string run;
        run.reserve(token.size() * count);
        for (uint32_t i = 0; i < count; ++i)
            run += token;
        data.insert(data.begin() + Next(size + 1), run.begin(), run.end());
        break;
    }
    }
}

} // namespace damaged_input

namespace damaged_input {

CGuardedBuffer::CGuardedBuffer(size_t capacity) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // The capacity is rounded up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    capacity_ = (capacity + page - 1) / page * page;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, capacity_ + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (base_)
        VirtualProtect(base_ + capacity_, page, PAGE_NOACCESS, &old);
}

CGuardedBuffer::~CGuardedBuffer() {
    if (base_)
        VirtualFree(base_, 0, MEM_RELEASE);
}

const unsigned char* CGuardedBuffer::Place(const std::vector<unsigned char>& bytes) {
    if (!base_ || bytes.size() > capacity_)
        return nullptr;
    // The bytes go at the end of the area, not the start, so the first byte past them is the guard
    // page. An empty input gets a pointer to the guard page itself.
    unsigned char* at = base_ + capacity_ - bytes.size();
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    return at;
}

} // namespace damaged_input
