// Contents: video and portrait video, images, animated images, captions, doodles, audio and fragment audio.
#include <android/bitmap.h>

#include <cstring>
#include <new>

#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/BitmapBuffer.h"
#include "editmodel/Content.h"
#include "editmodel/SlowVideoInfo.h"

namespace ZUFramework {
namespace {

// Pixel copies at or above this size are refused: the image reader handles byte counts below 2^31.
constexpr size_t kMaxImageBytes = 0x7FFFFFFF;

// Unlocks the bitmap's pixels when it goes, so that every successful lock is followed by an unlock.
class PixelLock {
public:
    // Takes the lock at once, and the destructor releases it. The bitmap reference is only
    // borrowed, so the caller must keep it valid for as long as this object lives.
    PixelLock(JNIEnv* env, jobject bitmap) : mEnv(env), mBitmap(bitmap) {
        // Android reports lock errors as negative results, so anything from zero up counts as
        // success. The address is tested as well, so that locked() being true also means pixels()
        // can be read.
        mLocked = AndroidBitmap_lockPixels(env, bitmap, &mPixels) >= 0 && mPixels != nullptr;
    }
    // A copy would carry the same mLocked flag, and the two destructors would then unlock the same
    // bitmap twice.
    PixelLock(const PixelLock&) = delete;
    PixelLock& operator=(const PixelLock&) = delete;
    ~PixelLock() {
        if (mLocked) {
            AndroidBitmap_unlockPixels(mEnv, mBitmap);
        }
    }
    bool locked() const { return mLocked; }
    // Use the address only after locked() has returned true and while this object is alive,
    // because the destructor gives the pixels back to Android.
    const uint8_t* pixels() const { return static_cast<const uint8_t*>(mPixels); }

private:
    JNIEnv* mEnv;
    jobject mBitmap;
    void* mPixels = nullptr;
    bool mLocked = false;
};

}  // namespace

// Picks the native class from the Java object's contentType, fills a new instance and returns it
// as a plain Element. With identityOnly set, parseElement alone runs, so size, duration, paths and
// pixels are not read. Otherwise the matching parser runs and reaches parseElement through
// parseContent, so both ways read the element part exactly once. The result is null when
// contentType can't be read or has no case here, so callers must test it.
std::shared_ptr<ZUCore::Element> MorpaParser::updateContent(JNIEnv* env, jobject object, bool identityOnly) {
    const int contentType = readEnumField(env, object, "contentType", sig::kContentType);
    // This has to come before the switch: after a failed read the number means nothing, and it
    // could otherwise select a wrong class or be reported as an illegal kind.
    if (javaReadFailed()) {
        return nullptr;
    }
    switch (contentType) {
        case ZUCore::CONTENT_VIDEO: {
            auto content = std::make_shared<ZUCore::Video>();
            identityOnly ? parseElement(env, object, *content) : parseVideo(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_IMAGE: {
            auto content = std::make_shared<ZUCore::Image>();
            identityOnly ? parseElement(env, object, *content) : parseImage(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_ANIMATED_IMAGE: {
            auto content = std::make_shared<ZUCore::AnimatedImage>();
            identityOnly ? parseElement(env, object, *content) : parseAnimatedImage(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_CAPTION: {
            auto content = std::make_shared<ZUCore::Caption>();
            identityOnly ? parseElement(env, object, *content) : parseCaption(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_DOODLE: {
            auto content = std::make_shared<ZUCore::Doodle>();
            identityOnly ? parseElement(env, object, *content) : parseDoodle(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_AUDIO: {
            auto content = std::make_shared<ZUCore::Audio>();
            identityOnly ? parseElement(env, object, *content) : parseAudio(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_FRAGMENT_AUDIO: {
            auto content = std::make_shared<ZUCore::FragmentAudio>();
            identityOnly ? parseElement(env, object, *content) : parseFragmentAudio(env, object, *content);
            return content;
        }
        case ZUCore::CONTENT_PORTRAIT_VIDEO: {
            auto content = std::make_shared<ZUCore::PortraitVideo>();
            identityOnly ? parseElement(env, object, *content) : parsePortraitVideo(env, object, *content);
            return content;
        }
        default:
            // The unknown number is recorded together with its field name, and no element is made.
            // A new content type therefore needs its own case here before Java can send it.
            noteIllegalKind(env, "contentType", contentType);
            return nullptr;
    }
}

// Shared first step of every full content parser in this file. It must run before the type's own
// fields are handled, because the parsers' closing logs, and the panel call in parseDoodle, use
// the values set here and in parseElement.
void MorpaParser::parseContent(JNIEnv* env, jobject object, ZUCore::Content& content) {
    parseElement(env, object, content);
    content.setWidth(readIntField(env, object, "width"));
    content.setHeight(readIntField(env, object, "height"));
    content.setDuration(readLongField(env, object, "duration"));
    // The number from Java is cast without any mapping, so the Java enum and ContentColorType have
    // to agree on their values.
    content.setColorType(
            static_cast<ZUCore::ContentColorType>(readEnumField(env, object, "colorType", sig::kContentColorType)));
}

// Reads the shared content fields, then the file range, the recording details and the audio
// segments. Slow motion data is nested: isSlowMotion is read only for a recordingMode of 1 or
// more, and slowVideoInfo only if that flag is true.
void MorpaParser::parseVideo(JNIEnv* env, jobject object, ZUCore::Video& video) {
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, video);
    std::string filePath;
    // A false result covers both a null Java string and a failed read. The javaReadFailed() test
    // tells them apart, so the null message is logged only for a real null. Either way the video's
    // path isn't set here. The other parsers in this file use the same pattern.
    if (readStringField(env, object, "filePath", &filePath)) {
        video.setFilePath(filePath);
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : filePath: nullptr ");
    }
    video.setFileOffset(readLongField(env, object, "fileOffset"));
    video.setFileLength(readLongField(env, object, "fileLength"));
    video.setRecordingMode(readIntField(env, object, "recordingMode"));
    video.setFrameRate(readIntField(env, object, "frameRate"));
    // With recordingMode 0, for example, neither isSlowMotion nor slowVideoInfo is read, and the
    // video keeps whatever slow motion state it was constructed with.
    if (video.getRecordingMode() >= 1) {
        video.setIsSlowMotion(readBoolField(env, object, "isSlowMotion"));
        if (video.isSlowMotion()) {
            ScopedLocalRef<jobject> slow = readObjectField(env, object, "slowVideoInfo", sig::kSlowVideoInfo);
            // A slow motion video without a slowVideoInfo object is accepted: the flag stays set
            // and no info is attached.
            if (slow) {
                const jint numOfSVCLayer = readIntField(env, slow.get(), "numOfSVCLayer");
                const jint captureFramerate = readIntField(env, slow.get(), "captureFramerate");
                // This frameRate belongs to the slowVideoInfo object and is separate from the
                // video's own frameRate, which was read above.
                const jint frameRate = readIntField(env, slow.get(), "frameRate");
                const jlong superSlowStartTime = readLongField(env, slow.get(), "superSlowStartTime");
                const jlong superSlowEndTime = readLongField(env, slow.get(), "superSlowEndTime");
                auto info = std::make_shared<ZUCore::SlowVideoInfo>(numOfSVCLayer, captureFramerate, frameRate);
                info->setSuperSlowTime(superSlowStartTime, superSlowEndTime);
                MP_LOGI("[%s] %s : slowVideoInfo  numOfSVCLayer %d, captureFramerate %d, frameRate %d", numOfSVCLayer,
                        captureFramerate, frameRate);
                video.setSlowVideoInfo(info);
            }
        }
    }
    {
        // The inner block releases the map reference as soon as the segments are parsed. A null
        // map isn't filtered out here, so parseAudioSegmentMap has to accept null. Video passes
        // true as the last argument where parseAudio passes false.
        ScopedLocalRef<jobject> map = readObjectField(env, object, "audioSegmentMap", sig::kHashMap);
        video.setAudioSegmentMap(parseAudioSegmentMap(env, map.get(), true));
    }
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] filePath :%s, fileOffset :%ld, fileLength : %ld recordingMode: %d, "
            "orientation: %d, width : %d, height : %d, duration : %ld, frameRate = %d isSlowMotion = %d "
            "contentColorType : %d ",
            video.getId(), video.getName().c_str(), video.getFilePath().c_str(),
            static_cast<long>(video.getFileOffset()), static_cast<long>(video.getFileLength()),
            video.getRecordingMode(), video.getOrientation(), video.getWidth(), video.getHeight(),
            static_cast<long>(video.getDuration()), video.getFrameRate(), video.isSlowMotion(),
            static_cast<int>(video.getColorType()));
}

// Gives the bytes per pixel for the formats that copyImagePixels can copy. Zero means unsupported
// and must be checked before it is used in size arithmetic. RGBA_4444 and RGBA_F16, for example,
// end up in the default branch.
int MorpaParser::getBytePerPixel(int format) {
    switch (format) {
        case ANDROID_BITMAP_FORMAT_RGBA_8888:
            return 4;
        case ANDROID_BITMAP_FORMAT_RGB_565:
            return 2;
        case ANDROID_BITMAP_FORMAT_A_8:
            return 1;
        // Three 10-bit colour channels and 2 bits of alpha make 32 bits, hence the same 4 bytes as
        // RGBA_8888.
        case ANDROID_BITMAP_FORMAT_RGBA_1010102:
            return 4;
        default:
            MP_LOGE("[%s] %s UNSUPPORTED FORMAT format = %d", format);
            return 0;
    }
}

// Copies the Java bitmap's pixels into a new native buffer and attaches it to the image. Each
// failure is logged and ends the copy early. The caller gets no result, and the image's buffer is
// then left as it was.
void MorpaParser::copyImagePixels(JNIEnv* env, jobject bitmap, ZUCore::Image& image) {
    // The log lines below carry the caller's name instead of this helper's, so in the log they
    // appear as part of parseImage.
    constexpr const char* kFunction = "parseImage";
    AndroidBitmapInfo info{};
    // The info is fetched before locking, so a failure here leaves nothing to unlock.
    if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) {
        __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s : bitmap load fail from SDK", kLogModule,
                            kFunction);
        return;
    }
    // The lock is held until the function returns, which covers the row copy and lets each early
    // return below unlock without code of its own.
    PixelLock lock(env, bitmap);
    if (!lock.locked()) {
        __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s: bitmap lockPixels failed from SDK", kLogModule,
                            kFunction);
        return;
    }
    const int bytesPerPixel = getBytePerPixel(info.format);
    if (bytesPerPixel == 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s UNSUPPORTED FORMAT format = %d", kLogModule,
                            kFunction, info.format);
        return;
    }
    // Rows are copied one by one from the stride the bitmap reports, so padded rows come out packed.
    const size_t rowBytes = static_cast<size_t>(info.width) * static_cast<size_t>(bytesPerPixel);
    // For an RGBA_8888 bitmap of 100 by 50, rowBytes is 400 and size is 20000, whatever the stride
    // is.
    const size_t size = rowBytes * info.height;
    // A stride shorter than a packed row would make the copy read beyond the row: with rowBytes
    // 400, a stride of 416 passes and 384 is refused. The size limit itself is also refused. A
    // square RGBA_8888 bitmap of 23170 pixels a side needs 2147395600 bytes and passes, while
    // 23171 a side needs 2147580964 and does not.
    if (info.stride < rowBytes || size >= kMaxImageBytes) {
        __android_log_print(ANDROID_LOG_ERROR, kTagParser,
                            "[%s] %s bitmap %ux%u with stride %u refused (%zu bytes per row, at most %zu bytes)",
                            kLogModule, kFunction, info.width, info.height, info.stride, rowBytes, kMaxImageBytes);
        return;
    }
    // The nothrow form turns a failed allocation into a null that can be logged, instead of an
    // exception. An empty bitmap still asks for one byte, so it gets a real address, and the loop
    // below then copies no bytes.
    uint8_t* pixels = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (pixels == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s can't alloc %zu bytes", kLogModule, kFunction,
                            size);
        return;
    }
    auto buffer = std::make_shared<ZUCore::BitmapBuffer>(pixels);
    for (uint32_t row = 0; row < info.height; ++row) {
        // The two offsets advance by different steps. With rowBytes 400 and stride 416, row 2 is
        // read from byte 832 and written to byte 800. The cast makes the source offset a size_t
        // product, since row and stride are both 32-bit and could wrap.
        std::memcpy(pixels + row * rowBytes, lock.pixels() + static_cast<size_t>(row) * info.stride, rowBytes);
    }
    // Attached last, so the image never receives a buffer whose rows are only partly copied.
    image.setBuffer(buffer);
}

// Reads the shared fields, then the picture source only if Java asks for an update, then the
// target size and orientation in every case. The storage type decides whether pixels are copied
// from a bitmap or just a file path is stored.
void MorpaParser::parseImage(JNIEnv* env, jobject object, ZUCore::Image& image) {
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, image);
    image.setNeedUpdate(readBoolField(env, object, "needUpdate"));
    // Stays -1 when no update is needed, so the closing log shows that the storage type wasn't
    // read.
    int storageType = -1;
    // Skipping this block avoids touching the bitmap at all, and with it a full pixel copy, when
    // Java says the picture hasn't changed.
    if (image.isNeedUpdate()) {
        storageType = readEnumField(env, object, "imageStorageType", sig::kImageStorageType);
        image.setImageStorageType(static_cast<ZUCore::ImageStorageType>(storageType));
        if (storageType == ZUCore::IMAGE_STORAGE_BUFFER) {
            ScopedLocalRef<jobject> bitmap = readObjectField(env, object, "bitmap", sig::kBitmap);
            if (bitmap) {
                // A failed copy doesn't stop the parse: the remaining fields are still read, and
                // only the log tells of the failure.
                copyImagePixels(env, bitmap.get(), image);
            } else if (!javaReadFailed()) {
                MP_LOGE("[%s] %s : bitmap from SDK is nullptr ");
            }
        } else if (storageType == ZUCore::IMAGE_STORAGE_FILE) {
            std::string filePath;
            if (readStringField(env, object, "filePath", &filePath)) {
                image.setFilePath(filePath);
            } else if (!javaReadFailed()) {
                MP_LOGE("[%s] %s : filePath from SDK is nullptr ");
            }
        }
    }
    image.setTargetWidth(readIntField(env, object, "targetWidth"));
    image.setTargetHeight(readIntField(env, object, "targetHeight"));
    image.setOrientation(readIntField(env, object, "orientation"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] needUpdate: %d, imageStorageType: %d, filePath: %s, orientation: %d, "
            "width : %d, height: %d, duration: %ld , targetWidth: %d , targetHeight: %d, contentColorType : %d",
            image.getId(), image.getName().c_str(), image.isNeedUpdate(), storageType, image.getFilePath().c_str(),
            image.getOrientation(), image.getWidth(), image.getHeight(), static_cast<long>(image.getDuration()),
            image.getTargetWidth(), image.getTargetHeight(), static_cast<int>(image.getColorType()));
}

// Reads the shared fields and then rebuilds the list of image paths from the Java list, one string
// per frame entry and in the order in which the list is walked.
void MorpaParser::parseAnimatedImage(JNIEnv* env, jobject object, ZUCore::AnimatedImage& image) {
    std::shared_ptr<MorpaParser> self = getInstance();
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, image);
    ScopedLocalRef<jobject> pathList = readObjectField(env, object, "imagePathList", sig::kArrayList);
    // Clearing comes before the null check, so a null Java list also drops paths attached earlier
    // instead of keeping them.
    image.clear();
    jint size = 0;
    if (pathList) {
        size = forEachListElement(env, pathList.get(), [&](jint index, jobject element) {
            if (element == nullptr) {
                // A null entry is recorded as a read fault and attaches nothing. The return leaves
                // only this callback, not parseAnimatedImage.
                noteJavaReadFault(env, "null element in imagePathList");
                return;
            }
            const std::string path = readString(env, element);
            image.attachImagePath(path);
            MP_LOGI("[%s] %s : %dth filePath in pathList: %s", index, path.c_str());
        });
    } else if (!javaReadFailed()) {
        // A null list counts as an empty one.
        MP_LOGE("[%s] %s : imagePathList from SDK is null");
    }
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] pathListSize: %d,  width: %d, height: %d, duration: %ld ", image.getId(),
            image.getName().c_str(), size, image.getWidth(), image.getHeight(), static_cast<long>(image.getDuration()));
}

// A caption adds just a file path to the shared content fields. If the path is null, the caption
// is still filled with the rest.
void MorpaParser::parseCaption(JNIEnv* env, jobject object, ZUCore::Caption& caption) {
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, caption);
    std::string filePath;
    if (readStringField(env, object, "filePath", &filePath)) {
        caption.setFilePath(filePath);
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : filePath from SDK is nullptr ");
    }
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] filePath:%s, width: %d, height: %d, duration: %ld ", caption.getId(),
            caption.getName().c_str(), caption.getFilePath().c_str(), caption.getWidth(), caption.getHeight(),
            static_cast<long>(caption.getDuration()));
}

// The captured image path decides how much is read: only when it is present are the stroke count
// and the captured panel read too. The mask flag is read in both cases.
void MorpaParser::parseDoodle(JNIEnv* env, jobject object, ZUCore::Doodle& doodle) {
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, doodle);
    std::string imagePath;
    if (readStringField(env, object, "capturedImagePath", &imagePath)) {
        const jint strokeCount = readIntField(env, object, "capturedStrokeCount");
        doodle.setCapturedImagePath(imagePath);
        doodle.setCapturedStrokeCount(strokeCount);
        ScopedLocalRef<jobject> javaPanel = readObjectField(env, object, "capturedImagePanel", sig::kPanel);
        if (javaPanel) {
            auto panel = std::make_shared<ZUCore::Panel>();
            // The panel is parsed with the doodle's name and id, so parseContent must already have
            // run. The panel is attached only after it has been filled, and a null Java panel
            // attaches none.
            parsePanel(env, javaPanel.get(), *panel, doodle.getName(), doodle.getId());
            doodle.setCapturedImagePanel(panel);
        }
        MP_LOGI("[%s] %s [ id: %d, name: %s ] ImagePath: %s, width: %d, height: %d, capturedStrokeSize: %d",
                doodle.getId(), doodle.getName().c_str(), doodle.getCapturedImagePath().c_str(), doodle.getWidth(),
                doodle.getHeight(), doodle.getCapturedStrokeCount());
    } else {
        // Without a path, the stored path is emptied explicitly, while the stroke count and panel
        // are not touched.
        doodle.setCapturedImagePath(std::string());
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s [ id: %d, name: %s ] capturedImagePath: nullptr ", doodle.getId(),
                    doodle.getName().c_str());
        }
    }
    doodle.setHasCapturedMask(readBoolField(env, object, "hasCapturedMask"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] strokeListSize: %d, width: %d, height: %d, duration: %ld, "
            "hasCapturedMask : %d,  contentColorType : %d",
            doodle.getId(), doodle.getName().c_str(), static_cast<int>(doodle.getStrokeListSize()), doodle.getWidth(),
            doodle.getHeight(), static_cast<long>(doodle.getDuration()), doodle.hasCapturedMask(),
            static_cast<int>(doodle.getColorType()));
}

// Reads the shared fields, the file path and the audio segments. The closing log dereferences the
// segment map, so parseAudioSegmentMap must return a map object even if the Java field is null.
void MorpaParser::parseAudio(JNIEnv* env, jobject object, ZUCore::Audio& audio) {
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, audio);
    std::string filePath;
    if (readStringField(env, object, "filePath", &filePath)) {
        audio.setFilePath(filePath);
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : filePath: nullptr ");
    }
    {
        ScopedLocalRef<jobject> map = readObjectField(env, object, "audioSegmentMap", sig::kHashMap);
        audio.setAudioSegmentMap(parseAudioSegmentMap(env, map.get(), false));
    }
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] filePath:%s, duration: %ld audiosegment %lu", audio.getId(),
            audio.getName().c_str(), audio.getFilePath().c_str(), static_cast<long>(audio.getDuration()),
            static_cast<unsigned long>(audio.getAudioSegmentMap()->size()));
}

// Reads intro, body and outro: one path and one duration each for intro and outro, and a list of
// paths and a list of durations for the body. Each part is optional on its own, so a null field is
// logged and the parse goes on with the next.
void MorpaParser::parseFragmentAudio(JNIEnv* env, jobject object, ZUCore::FragmentAudio& audio) {
    MP_LOGI("[%s] %s enter");
    parseContent(env, object, audio);
    std::string path;
    if (readStringField(env, object, "introPath", &path)) {
        audio.setIntroPath(path);
        MP_LOGI("[%s] %s : introPath: %s", path.c_str());
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : introPath from SDK is null");
    }
    // The same string serves both paths, so it is emptied to keep the intro path from being
    // carried into the outro read.
    path.clear();
    if (readStringField(env, object, "outroPath", &path)) {
        audio.setOutroPath(path);
        MP_LOGI("[%s] %s : outroPath: %s", path.c_str());
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : outroPath from SDK is null");
    }

    ScopedLocalRef<jobject> bodyPaths = readObjectField(env, object, "bodyPathList", sig::kArrayList);
    if (!bodyPaths) {
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : bodyPathList from SDK is null");
        }
    } else {
        // A new vector is filled first and attached afterwards. An empty Java list therefore sets
        // an empty vector, whereas a null list sets none at all.
        auto list = std::make_shared<std::vector<std::string>>();
        walkArrayList(env, bodyPaths.get(), [&](jint index, jobject element) {
            if (element == nullptr) {
                noteJavaReadFault(env, "null element in bodyPathList");
                // Nothing is pushed for a null entry, so positions in the native list match those
                // in Java only if the Java list holds no nulls.
                return;
            }
            list->push_back(readString(env, element));
            __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] bodyPath[%d] : %s ", kLogModule, index,
                                list->back().c_str());
        });
        audio.setBodyPathList(list);
        __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] bodyPathList size : %d", kLogModule,
                            static_cast<int>(list->size()));
    }
    // Drops the list reference now. Without this it would stay in the JNI local reference table
    // until the function returns, alongside the references taken below.
    bodyPaths.reset();

    audio.setIntroDuration(readLongField(env, object, "introDuration"));
    MP_LOGI("[%s] %s : introDuration: %ld", static_cast<long>(audio.getIntroDuration()));
    audio.setOutroDuration(readLongField(env, object, "outroDuration"));
    MP_LOGI("[%s] %s : outroDuration: %ld", static_cast<long>(audio.getOutroDuration()));

    ScopedLocalRef<jobject> bodyDurations = readObjectField(env, object, "bodyDurationList", sig::kArrayList);
    if (!bodyDurations) {
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : bodyDurationList from SDK is null");
        }
    } else {
        auto list = std::make_shared<std::vector<int64_t>>();
        walkArrayList(env, bodyDurations.get(), [&](jint index, jobject element) {
            // Entries are boxed Java numbers and are unboxed to 64 bits. There is no null test
            // here as there is for the paths, so what happens to a null entry is decided by
            // unboxLong.
            list->push_back(unboxLong(env, element));
            __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] bodyDuration[%d] : %ld ", kLogModule, index,
                                static_cast<long>(list->back()));
        });
        audio.setBodyDurationList(list);
        __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] bodyDurationList size : %d", kLogModule,
                            static_cast<int>(list->size()));
    }
    MP_LOGI("[%s] %s end [ id: %d, name: %s] ", audio.getId(), audio.getName().c_str());
}

}  // namespace ZUFramework
