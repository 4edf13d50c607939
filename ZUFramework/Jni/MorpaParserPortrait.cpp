// Portrait-video items: frame information, focus key frames and detected objects.
#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/Item.h"
#include "editmodel/PortraitVideoInfo.h"

namespace ZUFramework {
namespace {

// The low 16 bits of a Java int, as the portrait-video records keep them.
int16_t low16(jint value) {
    // Conversion to unsigned is modular, so only the upper half is dropped: values from -32768 to
    // 32767 pass unchanged, 40000 becomes -25536 and 70000 becomes 4464.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

}  // namespace

// Reads the video part first, then adds the portrait records. The item is given a frame record and
// a key-frame record even if Java sends null for either, so it receives empty records and not null
// pointers.
void MorpaParser::parsePortraitVideoItem(JNIEnv* env, jobject object, ZUCore::PortraitVideoItem& item) {
    MP_LOGI("[%s] %s enter");
    parseVideoItem(env, object, item);

    auto frameInfo = std::make_shared<ZUCore::PVFrameInfo>();
    {
        // The inner block ends this Java reference before the key-frame list is opened. A null
        // frameInfo is accepted without a log line, unlike a null keyFrameList below.
        ScopedLocalRef<jobject> javaFrameInfo = readObjectField(env, object, "frameInfo", sig::kPVFrameInfo);
        if (javaFrameInfo) {
            parsePVFrameInfo(env, javaFrameInfo.get(), frameInfo);
        }
    }

    // A new, zero-filled list record; a null Java list leaves it empty.
    auto keyFrames = std::make_shared<ZUCore::_tag_metaKeyFrame>();
    ScopedLocalRef<jobject> keyFrameList = readObjectField(env, object, "keyFrameList", sig::kArrayList);
    if (!keyFrameList) {
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : keyFrameList from SDK is null");
        }
    } else {
        // If the list is refused, the record stays empty and is still handed to the item; the
        // refusal shows only as a noted fault.
        parsePVKeyFrameList(env, keyFrameList.get(), *keyFrames);
    }
    keyFrameList.reset();
    item.setPVKeyFrameList(keyFrames);
    item.setPVFrameInfo(frameInfo);
    item.setBlurStrength(readIntField(env, object, "blurStrength"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] blurStrength : %d, KeyFrameList length : %d", item.getId(),
            item.getName().c_str(), item.getBlurStrength(), keyFrames->count);
}

void MorpaParser::parsePVKeyFrameList(JNIEnv* env, jobject list, ZUCore::_tag_metaKeyFrame& keyFrames) {
    // The record has a fixed number of slots: a longer list is refused rather than cut short.
    const jint size = listSize(env, list);
    // Tested before the walk, so an overlong list adds no entry at all; a list of exactly
    // kMaxPVKeyFrames passes.
    if (size > kMaxPVKeyFrames) {
        noteJavaReadFault(env, "key-frame list of " + std::to_string(size) + " entries is over the bound of " +
                                       std::to_string(kMaxPVKeyFrames));
        return;
    }
    walkArrayList(env, list, [&](jint, jobject element) {
        if (element == nullptr) {
            noteJavaReadFault(env, "null element in keyFrameList");
            // Leaves this one call of the lambda, not the method, and the null element adds no key
            // frame.
            return;
        }
        auto keyFrame = std::make_shared<ZUCore::_tag_KeyFrame>();
        parsePVKeyFrame(env, element, keyFrame);
        keyFrames.addKeyFrame(*keyFrame);
    });
}

void MorpaParser::parsePVFrameInfo(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::PVFrameInfo>& frameInfo) {
    MP_LOGI("[%s] %s enter");
    if (!frameInfo) {
        frameInfo = std::make_shared<ZUCore::PVFrameInfo>();
    }
    std::string version;
    readStringField(env, object, "version", &version);
    const jlong timestamp = readLongField(env, object, "timestamp");
    const jint deviceRoll = readIntField(env, object, "deviceRoll");
    const jint focusX = readIntField(env, object, "focusX");
    const jint focusY = readIntField(env, object, "focusY");
    const jint objectCount = readIntField(env, object, "objectCount");
    const jint mainObjectId = readIntField(env, object, "mainObjectId");
    const jint blurLevel = readIntField(env, object, "blurLevel");
    // Tested on the full int, before low16: 65537 would otherwise be stored as 1 and look like an
    // ordinary count. The fault is noted but the values are still stored, so the caller has to ask
    // javaReadFailed before relying on the record.
    if (objectCount < 0 || objectCount > kMaxPVDetections) {
        noteJavaReadFault(env, "objectCount " + std::to_string(objectCount) + " outside 0 to " +
                                       std::to_string(kMaxPVDetections));
    }

    // The values are kept in the item's record; the frame id is not sent by Java and stays 0.
    ZUCore::PVFrameData& data = frameInfo->mData;
    data.timestamp = timestamp;
    data.deviceRoll = low16(deviceRoll);
    data.focusX = low16(focusX);
    data.focusY = low16(focusY);
    data.objectCount = low16(objectCount);
    data.mainObjectId = low16(mainObjectId);
    data.blurLevel = low16(blurLevel);

    ScopedLocalRef<jobject> detections = readObjectField(env, object, "detectionInfoList", sig::kArrayList);
    if (detections) {
        const jint size = listSize(env, detections.get());
        // The walk below writes by index into a fixed number of slots, and this bound is what
        // keeps the index inside them. It looks at the list's own length; objectCount is a
        // separate Java field with its own test above.
        if (size > kMaxPVDetections) {
            noteJavaReadFault(env, "detectionInfoList of " + std::to_string(size) + " entries is over the bound of " +
                                           std::to_string(kMaxPVDetections));
        } else {
            walkArrayList(env, detections.get(), [&](jint index, jobject element) {
                if (element == nullptr) {
                    noteJavaReadFault(env, "null element in detectionInfoList");
                    return;
                }
                // Value-initialised, so a field the parse might not set holds zero and not
                // leftover stack content.
                ZUCore::_detectionInfo detection{};
                parsePVDetectionInfo(env, element, detection);
                // The position in the Java list is the slot number, so the slot of a null element
                // is simply not written and the other entries keep their places.
                data.detectionInfo[index] = detection;
            });
        }
    }
    // Prints the full ints as read, not the stored 16-bit values: a focusX of 70000 shows as 70000
    // while the record holds 4464.
    MP_LOGI("[%s] %s end [ PVFrameInfo ] timestamp: %ld, deviceRoll :%d, focusX: %d, focusY: %d, objectCount: %d, "
            "mainObjectId: %d, blurLevel : %d",
            static_cast<long>(timestamp), deviceRoll, focusX, focusY, objectCount, mainObjectId, blurLevel);
}

// Only type goes through low16 here; mainObjectId, which parsePVFrameInfo narrows, is assigned as
// the full int. The duration is taken from Java and not worked out from the start and end times.
void MorpaParser::parsePVKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrame) {
    MP_LOGI("[%s] %s enter");
    if (!keyFrame) {
        keyFrame = std::make_shared<ZUCore::_tag_KeyFrame>();
    }
    ZUCore::_tag_KeyFrame& record = *keyFrame;
    record.startTime = readLongField(env, object, "startTime");
    record.endTime = readLongField(env, object, "endTime");
    record.duration = readLongField(env, object, "duration");
    record.mainObjectId = readIntField(env, object, "mainObjectId");
    record.type = low16(readEnumField(env, object, "type", sig::kPVFocusType));
    record.startFrameNum = readIntField(env, object, "startFrameNum");
    record.endFrameNum = readIntField(env, object, "endFrameNum");
    record.id = readIntField(env, object, "id");
    // The casts give %llu the argument type it requires, whatever integer type the record uses for
    // its times.
    MP_LOGI("[%s] %s end [ PVKeyFrame ] startTime: %llu, endTime: %llu, duration :%llu, mainObjectId: %d, "
            "startFrameNum: %d, endFrameNum: %d, keyFrameId: %d",
            static_cast<unsigned long long>(record.startTime), static_cast<unsigned long long>(record.endTime),
            static_cast<unsigned long long>(record.duration), record.mainObjectId, record.startFrameNum,
            record.endFrameNum, record.id);
}

// Each value is cut to 16 bits on its own, so -5 stays -5. The log prints what was stored, unlike
// the one in parsePVFrameInfo.
void MorpaParser::parsePVDetectionInfo(JNIEnv* env, jobject object, ZUCore::_detectionInfo& detectionInfo) {
    MP_LOGI("[%s] %s enter");
    detectionInfo.left = low16(readIntField(env, object, "left"));
    detectionInfo.top = low16(readIntField(env, object, "top"));
    detectionInfo.right = low16(readIntField(env, object, "right"));
    detectionInfo.bottom = low16(readIntField(env, object, "bottom"));
    detectionInfo.angles = low16(readIntField(env, object, "angles"));
    detectionInfo.id = low16(readIntField(env, object, "id"));
    detectionInfo.objectType = low16(readEnumField(env, object, "objectType", sig::kPVObjectType));
    MP_LOGI("[%s] %s end [ PVDetectionInfo ] left: %d, top: %d, right :%d, bottom: %d, angles: %d, id: %d, "
            "objectType: %d",
            detectionInfo.left, detectionInfo.top, detectionInfo.right, detectionInfo.bottom, detectionInfo.angles,
            detectionInfo.id, detectionInfo.objectType);
}

}  // namespace ZUFramework
