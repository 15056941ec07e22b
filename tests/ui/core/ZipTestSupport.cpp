/*
 * Builds ZIP archives byte by byte and locates fixture files beside the test executable. BuildZip
 * writes each local header with its data, then the central directory, then the end record. It
 * returns the offset of each, so tests can overwrite a chosen field afterwards with PutLe16 and
 * PutLe32. ZIP integers are little-endian, written by Add16 and Add32.
 */
#include "ZipTestSupport.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace zip_test {

namespace {

void Add16(std::vector<unsigned char>& out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void Add32(std::vector<unsigned char>& out, uint32_t value) {
    Add16(out, static_cast<uint16_t>(value));
    Add16(out, static_cast<uint16_t>(value >> 16));
}

void AddBytes(std::vector<unsigned char>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// ZIP method 8 stores raw deflate with no zlib wrapper, hence the negative window bits.
// deflateBound sizes the buffer so one Z_FINISH call completes the stream, and the string is
// trimmed to total_out.
std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::wstring FixturePath(const std::wstring& name) {
    wchar_t module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    return folder + L"ui-fixtures\\" + name;
}

// A file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadFixture(const std::wstring& name) {
    std::ifstream in(FixturePath(name).c_str(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Archive BuildZip(const std::vector<Entry>& entries, const std::string& comment) {
    Archive archive;
    std::vector<unsigned char>& out = archive.bytes;
    std::vector<std::string> stored;
    for (const Entry& entry : entries) {
        // The CRC and uncompressed size always describe entry.data; only the compressed size
        // follows what was stored. Method 8 entries are deflated, and every other method is stored
        // verbatim.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                                         static_cast<uInt>(entry.data.size())));
        stored.push_back(entry.method == 8 ? RawDeflate(entry.data) : entry.data);
        archive.localHeaders.push_back(out.size());
        Add32(out, 0x04034b50);
        // 20 is the version needed to extract, 2.0.
        Add16(out, 20);
        Add16(out, entry.flags);
        Add16(out, entry.method);
        Add16(out, entry.dosTime);
        Add16(out, entry.dosDate);
        Add32(out, crc);
        Add32(out, static_cast<uint32_t>(stored.back().size()));
        Add32(out, static_cast<uint32_t>(entry.data.size()));
        Add16(out, static_cast<uint16_t>(entry.name.size()));
        Add16(out, static_cast<uint16_t>(entry.localExtra.size()));
        AddBytes(out, entry.name);
        AddBytes(out, entry.localExtra);
        AddBytes(out, stored.back());
    }
    const size_t directory = out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        archive.centralRecords.push_back(out.size());
        Add32(out, 0x02014b50);
        Add16(out, entry.versionMadeBy);
        Add16(out, 20);
        Add16(out, entry.flags);
        Add16(out, entry.method);
        Add16(out, entry.dosTime);
        Add16(out, entry.dosDate);
        Add32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                               static_cast<uInt>(entry.data.size()))));
        Add32(out, static_cast<uint32_t>(stored[i].size()));
        Add32(out, static_cast<uint32_t>(entry.data.size()));
        Add16(out, static_cast<uint16_t>(entry.name.size()));
        // The central extra, comment, disk number and internal attribute fields are all zero; only
        // the local header carries entry.localExtra.
        Add16(out, 0);
        Add16(out, 0);
        Add16(out, 0);
        Add16(out, 0);
        Add32(out, entry.externalAttributes);
        // Points each central record back at its local header, whose offset was recorded in the
        // first pass.
        Add32(out, static_cast<uint32_t>(archive.localHeaders[i]));
        AddBytes(out, entry.name);
    }
    archive.endRecord = out.size();
    Add32(out, 0x06054b50);
    // Disk numbers are 0 and both entry counts equal entries.size(). The directory size is the
    // span from its first record to this end record, and its offset is where it began.
    Add16(out, 0);
    Add16(out, 0);
    Add16(out, static_cast<uint16_t>(entries.size()));
    Add16(out, static_cast<uint16_t>(entries.size()));
    Add32(out, static_cast<uint32_t>(archive.endRecord - directory));
    Add32(out, static_cast<uint32_t>(directory));
    Add16(out, static_cast<uint16_t>(comment.size()));
    AddBytes(out, comment);
    return archive;
}

// Overwrites two bytes in place, least significant first; at() throws std::out_of_range if the
// field would run past the end.
void PutLe16(std::vector<unsigned char>& bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<unsigned char>(value);
    bytes.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

void PutLe32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    PutLe16(bytes, at, static_cast<uint16_t>(value));
    PutLe16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace zip_test
