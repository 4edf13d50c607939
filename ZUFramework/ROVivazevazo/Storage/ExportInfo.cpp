// Holds the track descriptions of an export behind one mutex and decides whether its source
// qualifies for rewriting. setRewritableByTrackInfo() first tests chipset and picture area, or the
// rewrite mode, then hands the INPUT description to isRewritableCandidate(), which checks its
// fields and searches the file's boxes through findAtom(). The INPUT description and the rewrite
// mode have to be set before that call, as both are read there. The box search keeps no state and
// opens the file anew for each name.
#define LOG_TAG "ExportInfo"
#include "ROVivazevazo/Storage/ExportInfo.h"

#include <platform/RegularFile.h>

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

ExportInfo::ExportInfo(const std::weak_ptr<MultimediaContext>& context)
    : mContext(context),
      mVideoTrackInfo(std::make_shared<VideoTrackInfoMap>()),
      mAudioTrackInfo(std::make_shared<AudioTrackInfoMap>()) {}

ExportInfo::~ExportInfo() {
    mVideoTrackInfo->clear();
    mAudioTrackInfo->clear();
}

void ExportInfo::setVideoTrackInfo(ExportTrackType type, const std::shared_ptr<VideoTrackInfo>& info) {
    std::lock_guard<std::mutex> l(mTrackLock);
    mVideoTrackInfo->emplace(type, info);
}

std::shared_ptr<VideoTrackInfo> ExportInfo::getVideoTrackInfo(ExportTrackType type) const {
    std::lock_guard<std::mutex> l(mTrackLock);
    if (mVideoTrackInfo->empty()) {
        MM_LOGD("[%s] %s mVideoTrackInfo is empty");
        return nullptr;
    }
    auto it = mVideoTrackInfo->find(type);
    if (it == mVideoTrackInfo->end()) {
        MM_LOGD("[%s] %s type %hhu can't find VideoTrack ", static_cast<unsigned char>(type));
        return nullptr;
    }
    return it->second;
}

void ExportInfo::setAudioTrackInfo(ExportTrackType type, const std::shared_ptr<AudioTrackInfo>& info) {
    std::lock_guard<std::mutex> l(mTrackLock);
    mAudioTrackInfo->emplace(type, info);
}

std::shared_ptr<AudioTrackInfo> ExportInfo::getAudioTrackInfo(ExportTrackType type) const {
    std::lock_guard<std::mutex> l(mTrackLock);
    auto it = mAudioTrackInfo->find(type);
    if (it == mAudioTrackInfo->end()) return nullptr;
    MM_LOGD("[%s] %s find AudioTrack ");
    return it->second;
}

}  // namespace ROVivazevazo

#include <cstdio>
#include <cstring>
#include <memory>

#include "ZUUtils/DeviceUtil.h"

namespace ROVivazevazo {

namespace {

constexpr const char* kRewriteChipset = "sm8350";
// The LL suffix makes the product 64-bit. The test against it is strict: 4096 x 2160 (8847360)
// fails and 7680 x 4320 (33177600) passes.
constexpr int64_t kRewriteMinArea = 4096LL * 2160;
constexpr int kMaxH264Csd = 2;
constexpr int64_t kBoxHeaderBytes = 8;
constexpr int64_t kLargeSizeBytes = 8;
// findAtom() loops over these with a literal count of five, so an entry added or removed here
// needs that count changed too.
constexpr const char* kContainers[] = {"mdia", "minf", "moov", "stbl", "trak"};

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// Builds the value from the most significant byte on: 00 00 01 20 gives 288. bytes may be at most
// 8, the size of the buffer; a short read returns false and leaves the output untouched.
bool readBigEndian(FILE* f, int bytes, uint64_t* out) {
    unsigned char b[8];
    if (fread(b, 1, bytes, f) != static_cast<size_t>(bytes)) return false;
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = (v << 8) | b[i];
    *out = v;
    return true;
}

}  // namespace

// Assigning through operator[] overwrites an existing entry, which setVideoTrackInfo() would keep.
void ExportInfo::replaceOutputVideoTrackInfo(const std::shared_ptr<VideoTrackInfo>& info) {
    std::lock_guard<std::mutex> l(mTrackLock);
    (*mVideoTrackInfo)[OUTPUT] = info;
}

void ExportInfo::setRewritableByTrackInfo(int width, int height, const std::string& filePath) {
    auto* device = ZUUtils::DeviceUtil::getInstance();
    const bool chipset = device->checkChipsetInfo(kRewriteChipset);
    const int64_t area = static_cast<int64_t>(width) * height;
    if (!((chipset && area > kRewriteMinArea) || mRewriteMode)) return;
    // getVideoTrackInfo() releases the lock on return, so the file is searched without blocking
    // other users of the track maps.
    mRewritable = isRewritableCandidate(getVideoTrackInfo(INPUT), filePath);
    MM_LOGI("[%s] %s end. Is file(filePath : %s) rewritable? %s chipset = %s width = %d, height = %d", filePath.c_str(),
            mRewritable ? "YES" : "NO", device->getChipsetInfo().c_str(), width, height);
}

bool ExportInfo::isRewritableCandidate(const std::shared_ptr<VideoTrackInfo>& input,
                                       const std::string& filePath) const {
    if (!input) {
        MM_LOGE("[%s] %s VideoTrackInfo is nullptr");
        return false;
    }
    if (input->mFileMimeType != "video/mp4") {
        MM_LOGI("[%s] %s not mp4 mimeType = %s", input->mFileMimeType.c_str());
        return false;
    }
    if (input->mCodecType != CODEC_TYPE_AVC && input->mCodecType != CODEC_TYPE_HEVC) {
        MM_LOGI("[%s] %s not hevc nor h265 codecType = %d", input->mCodecType);
        return false;
    }
    // findAtom() also answers false for a file it can't open, so such a file is refused here and
    // doesn't reach the two tests where false means acceptance.
    if (!findAtom(filePath.c_str(), "stts")) {
        MM_LOGI("[%s] %s doesn't have stts box ");
        return false;
    }
    // A ctts box carries composition offsets, which are needed when display order differs from
    // decode order. Rewrite mode tolerates it and goes on to the remaining checks.
    if (findAtom(filePath.c_str(), "ctts")) {
        MM_LOGI("[%s] %s have ctts box - B Frame");
        if (!mRewriteMode) return false;
    }
    if (findAtom(filePath.c_str(), "moof")) {
        MM_LOGI("[%s] %s have moof box - Fragmented MP4 ");
        return false;
    }
    if (input->mCodecType == CODEC_TYPE_AVC && input->mCsdCount > kMaxH264Csd) {
        MM_LOGI("[%s] %s csd size is larger than 2 in case of h264  = %d", input->mCsdCount);
        return false;
    }
    return true;
}

bool ExportInfo::findAtom(const char* filePath, const char* name) {
    // A source's path: a named pipe would block the export's set-up in open().
    std::unique_ptr<FILE, FileCloser> file(platform::openRegularFileStream(filePath));
    if (!file) {
        MM_LOGE("[%s] %s FILE is nullptr ");
        return false;
    }
    FILE* f = file.get();
    if (fseek(f, 0, SEEK_END) != 0) {
        MM_LOGE("[%s] %s fseek SEEK_END failed");
        return false;
    }
    const long end = ftell(f);
    if (end <= 0) return false;  // empty, or not a regular file
    const int64_t fileSize = end;
    // p stays on the first byte of a box. With a 24-byte ftyp followed by moov it goes 0, 24, then
    // 32, the first child of moov.
    int64_t p = 0;
    while (p < fileSize) {
        if (fileSize - p < kBoxHeaderBytes || fseek(f, p, SEEK_SET) != 0) {
            MM_LOGE("[%s] %s fseek failed");
            break;
        }
        uint64_t size = 0;
        if (!readBigEndian(f, 4, &size)) {
            MM_LOGE("[%s] %s atomSize read failed");
            break;
        }
        if (size == 0) {
            MM_LOGE("[%s] %s atomSize:%ld read failed", static_cast<long>(size));
            break;
        }
        char type[4];
        if (fread(type, 1, sizeof(type), f) != sizeof(type)) {
            MM_LOGE("[%s] %s atomName read failed");
            break;
        }
        bool container = false;
        for (int i = 0; i < 5; i++) {
            if (std::memcmp(type, kContainers[i], 4) == 0) {
                MM_LOGD("[%s] %s Found parent:%s,  atomposition:%d", kContainers[i], i);
                container = true;
                break;
            }
        }
        // Just the header is skipped, so the next round reads the first child. No end of the
        // container is tracked: after its last child the offset lands on the box that follows.
        // name must not be one of the five containers, since they are entered before the name is
        // compared.
        if (container) {
            p += kBoxHeaderBytes;
            continue;
        }
        if (std::memcmp(type, name, 4) == 0) {
            MM_LOGE("[%s] %s Found:%c%c%c%c ", type[0], type[1], type[2], type[3]);
            return true;
        }
        int64_t step = 0;
        // A size of 1 marks a 64-bit size in the eight bytes after the header; other values are
        // the box length itself, header included.
        if (size != 1) {
            step = static_cast<int64_t>(size);
            MM_LOGD("[%s] %s jump filePointer:%ld atomSize:%ld", static_cast<long>(p), static_cast<long>(step));
        } else {
            uint64_t large = 0;
            if (fileSize - p < kBoxHeaderBytes + kLargeSizeBytes || fseek(f, p + kBoxHeaderBytes, SEEK_SET) != 0) {
                MM_LOGE("[%s] %s 1 fseek failed");
                break;
            }
            if (!readBigEndian(f, 8, &large)) {
                MM_LOGE("[%s] %s atomLargeSize read failed");
                break;
            }
            // A value with the top bit set turns negative here, so the next test refuses it
            // together with zero.
            const int64_t signedLarge = static_cast<int64_t>(large);
            if (signedLarge < 1) {
                MM_LOGE("[%s] %s atomTmpLargeSize:%ld read failed", static_cast<long>(signedLarge));
                break;
            }
            step = signedLarge;
            MM_LOGD("[%s] %s atomSize == 1 filePointer:%ld atomLargeSize:%ld", static_cast<long>(p),
                    static_cast<long>(step));
        }
        // A box smaller than its header, or one that runs past the end, ends the walk.
        if (step < kBoxHeaderBytes || step > fileSize - p) {
            MM_LOGE("[%s] %s atomSize:%ld read failed", static_cast<long>(step));
            break;
        }
        // The step fits in the rest of the file, so this can't overflow; a box ending exactly at
        // the end makes p equal fileSize and finishes the loop.
        p += step;
    }
    return false;
}

}  // namespace ROVivazevazo
