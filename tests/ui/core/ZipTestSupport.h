#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Zip archives for the UI tests: the fixtures that make-fixtures.sh made
// with Debian's zip, and archives written here byte by byte, for names and
// damage that no zip tool produces.
namespace zip_test {

// A file made by make-fixtures.sh.
std::wstring FixturePath(const std::wstring& name);
std::vector<unsigned char> ReadFixture(const std::wstring& name);

struct Entry {
    std::string name;    // the bytes stored as the name
    std::string data;    // uncompressed content
    uint16_t method = 0; // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint16_t versionMadeBy = 20; // high byte: host system, 0 = MS-DOS
    uint32_t externalAttributes = 0;
    uint16_t dosTime = 0x30A4; // 06:05:08
    uint16_t dosDate = 0x5264; // 2021-03-04
    std::string localExtra;
};

struct Archive {
    std::vector<unsigned char> bytes;
    std::vector<size_t> localHeaders;
    std::vector<size_t> centralRecords;
    size_t endRecord = 0;
};

Archive BuildZip(const std::vector<Entry>& entries, const std::string& comment = std::string());

void PutLe16(std::vector<unsigned char>& bytes, size_t at, uint16_t value);
void PutLe32(std::vector<unsigned char>& bytes, size_t at, uint32_t value);

} // namespace zip_test
