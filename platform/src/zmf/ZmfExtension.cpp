// Stands in for the device's media-file extension library. For real: it finds our extension block at the end of
// a file (layout in ZmfExtension.h), checks every length against the file, keeps the parsed blocks per path (a
// changed file is parsed again; old handles stay valid) and frees them at exit.
#include <zmf/ZmfExtension.h>

#define LOG_TAG "ZmfExtension"
#include <cstring>
#include <fcntl.h>
#include <list>
#include <log/log.h>
#include <map>
#include <memory>
#include <mutex>
#include <platform/RegularFile.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger blocks are refused rather than read.
constexpr uint32_t kMaxTrailerBytes = 64u << 20;
constexpr uint32_t kMaxNameBytes = 255;

struct ZmfFile {
    std::vector<char> bytes;  // the units, names and data point into it
    int64_t origin = 0;       // where the block starts in the file or buffer
    std::vector<std::unique_ptr<zmfdata_unit>> units;
};

struct CacheEntry {
    off_t size;
    int64_t mtimeNs;
    ZmfFile* file;  // null: the file has no block
};

struct Cache {
    std::mutex lock;
    std::map<std::string, CacheEntry> byPath;
    std::list<std::unique_ptr<ZmfFile>> files;  // every file parsed, kept for the process
};

// Never destroyed: engine threads read recordings while exit() runs the destructors.
Cache& cache() {
    static auto* c = new Cache();
    return *c;
}

uint32_t readLe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

bool readAt(int fd, char* out, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, out + done, n - done, at + static_cast<off_t>(done));
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Parses the block in file->bytes (size bytes, read from the end of a file or buffer).
std::unique_ptr<ZmfFile> parseBlock(std::unique_ptr<ZmfFile> file, uint32_t count, uint32_t size, const char* path) {
    const auto* box = reinterpret_cast<const unsigned char*>(file->bytes.data());
    const uint32_t boxSize = (static_cast<uint32_t>(box[0]) << 24) | (box[1] << 16) | (box[2] << 8) | box[3];
    if (boxSize != size || memcmp(box + 4, "free", 4) != 0) {
        ALOGE("%s: extension block without its box", path);
        return nullptr;
    }
    const char* p = file->bytes.data() + zmf::kBoxHeaderBytes;
    const char* end = file->bytes.data() + size - zmf::kTailBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < 4) break;
        const uint32_t nameLen = readLe32(p);
        p += 4;
        if (nameLen > kMaxNameBytes || static_cast<uint32_t>(end - p) < nameLen + 4u) break;
        auto unit = std::make_unique<zmfdata_unit>();
        unit->name = p;
        unit->name_len = static_cast<int32_t>(nameLen);
        p += nameLen;
        const uint32_t dataLen = readLe32(p);
        p += 4;
        if (dataLen > static_cast<uint32_t>(end - p)) break;
        unit->data = const_cast<char*>(p);
        unit->data_len = static_cast<int32_t>(dataLen);
        p += dataLen;
        file->units.push_back(std::move(unit));
    }
    if (file->units.size() != count || p != end) {
        ALOGE("%s: malformed extension block (%u units claimed)", path, count);
        return nullptr;
    }
    return file;
}

// The unit count and block size from the tail, false when there is no well-formed tail.
bool readTail(const char* tail, int64_t totalSize, uint32_t* count, uint32_t* size, const char* path) {
    if (memcmp(tail + 8, zmf::kMagic, sizeof zmf::kMagic) != 0) return false;
    *count = readLe32(tail);
    *size = readLe32(tail + 4);
    if (*size < zmf::kBoxHeaderBytes + zmf::kTailBytes || *size > kMaxTrailerBytes || int64_t(*size) > totalSize) {
        ALOGE("%s: extension block of %u bytes does not fit the file", path, *size);
        return false;
    }
    return true;
}

std::unique_ptr<ZmfFile> parse(int fd, off_t fileSize, const char* path) {
    if (fileSize < static_cast<off_t>(zmf::kBoxHeaderBytes + zmf::kTailBytes)) return nullptr;
    char tail[zmf::kTailBytes];
    if (!readAt(fd, tail, sizeof tail, fileSize - static_cast<off_t>(sizeof tail))) return nullptr;
    uint32_t count = 0, size = 0;
    if (!readTail(tail, fileSize, &count, &size, path)) return nullptr;
    auto file = std::make_unique<ZmfFile>();
    file->bytes.resize(size);
    if (!readAt(fd, file->bytes.data(), size, fileSize - size)) return nullptr;
    file->origin = int64_t(fileSize) - size;
    return parseBlock(std::move(file), count, size, path);
}

}  // namespace

extern "C" {

void* checkZMFInFile(const char* path) {
    if (path == nullptr) return nullptr;
    const int fd = platform::openRegularFile(path);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    Cache& c = cache();
    std::lock_guard<std::mutex> l(c.lock);
    auto it = c.byPath.find(path);
    if (it != c.byPath.end() && it->second.size == st.st_size && it->second.mtimeNs == mtimeNs) {
        close(fd);
        return it->second.file;
    }
    std::unique_ptr<ZmfFile> parsed = parse(fd, st.st_size, path);
    close(fd);
    ZmfFile* file = parsed.get();
    if (parsed) c.files.push_back(std::move(parsed));
    c.byPath[path] = CacheEntry{st.st_size, mtimeNs, file};
    return file;
}

void* checkZMFInBuffer(const void* data, int64_t size) {
    if (data == nullptr || size < static_cast<int64_t>(zmf::kBoxHeaderBytes + zmf::kTailBytes)) return nullptr;
    const char* bytes = static_cast<const char*>(data);
    uint32_t count = 0, blockSize = 0;
    if (!readTail(bytes + size - zmf::kTailBytes, size, &count, &blockSize, "buffer")) return nullptr;
    auto file = std::make_unique<ZmfFile>();
    file->bytes.assign(bytes + size - blockSize, bytes + size);
    file->origin = size - blockSize;
    return parseBlock(std::move(file), count, blockSize, "buffer").release();
}

int zmfUnitCount(void* handle) {
    return handle != nullptr ? static_cast<int>(static_cast<ZmfFile*>(handle)->units.size()) : 0;
}

bool getZMFInFileByName(void* handle, const char* name, int64_t* offset, int64_t* length) {
    if (handle == nullptr || name == nullptr) return false;
    auto* file = static_cast<ZmfFile*>(handle);
    zmfdata_unit* unit = extractZMFDataFromFilebyName(handle, name, static_cast<int>(strlen(name)));
    if (unit == nullptr) return false;
    if (offset != nullptr) *offset = file->origin + (unit->data - file->bytes.data());
    if (length != nullptr) *length = unit->data_len;
    return true;
}

void releaseZMFBuffer(void* handle) { delete static_cast<ZmfFile*>(handle); }

zmfdata_unit* extractZMFDataFromFilebyName(void* handle, const char* name, int name_len) {
    if (handle == nullptr || name == nullptr || name_len < 0) return nullptr;
    auto* file = static_cast<ZmfFile*>(handle);
    for (const std::unique_ptr<zmfdata_unit>& unit : file->units) {
        if (unit->name_len == name_len && memcmp(unit->name, name, static_cast<size_t>(name_len)) == 0) {
            return unit.get();
        }
    }
    return nullptr;
}

}
