// Test-only natives of com.korvane.morpa.test.Probe: run the parser on Java objects and hand back the text form of
// what it made, read the stored edit model, build bitmaps from known buffers, inject engine events into a Java
// listener, and capture the log. Bound by name when the Java tests load this library; libcutline itself knows
// nothing of them.
#include <android/file_descriptor_jni.h>
#include <fcntl.h>
#include <jni.h>
#include <platform/LogCapture.h>
#include <platform/MediaTestHooks.h>
#include <platform/PropertyStore.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Jni/JavaRead.h"
#include "Jni/JniListener.h"
#include "Jni/MorpaParser.h"
#include "ROVivazevazo/Analyze/Module/PcmInfo.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "VUVurevoruvo/Task.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/PortraitVideoInfo.h"
#include "math/Matrix.h"
#include "support/InkJpeg.h"
#include "editmodel/BitmapBuffer.h"
#include "editmodel/Content.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/ZuCoreContext.h"
#include "jni/ModelText.h"
#include "support/PortraitMedia.h"

using ZUFramework::JavaReadScope;
using ZUFramework::MorpaParser;

namespace {

// The frames video encoders took from their input surfaces while recording, by time (µs): RGBA rows of width x 4.
struct EncoderInput {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
std::mutex gEncoderInputLock;
std::map<int64_t, EncoderInput> gEncoderInputs;
bool gRecordEncoderInput = false;
int gEncoderInputDelayMs = 0;

// Installs the encoder input hook while frames are recorded or delayed.
void watchEncoderInput(bool needed) {
    if (!needed) {
        platform::clearEncoderInputHook();
        return;
    }
    platform::setEncoderInputHook([](int64_t timeUs, int width, int height, const uint8_t* rgba, size_t stride) {
        int delayMs = 0;
        {
            std::lock_guard<std::mutex> lock(gEncoderInputLock);
            delayMs = gEncoderInputDelayMs;
            if (gRecordEncoderInput) {
                EncoderInput frame{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
                for (int y = 0; y < height; ++y) {
                    std::memcpy(frame.rgba.data() + static_cast<size_t>(y) * width * 4, rgba + y * stride,
                                static_cast<size_t>(width) * 4);
                }
                gEncoderInputs[timeUs] = std::move(frame);
            }
        }
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    });
}

std::mutex gLogLock;
std::vector<std::string> gLogLines;
int gLogSink = -1;

std::shared_ptr<MorpaParser> parser() {
    MorpaParser::createInstance();
    return MorpaParser::getInstance();
}

jstring text(JNIEnv* env, const std::string& value) {
    return env->NewStringUTF(value.c_str());
}

jstring refusedOr(JNIEnv* env, const JavaReadScope& scope, const std::string& value) {
    return text(env, scope.failed() ? "refused: " + scope.reason() : value);
}

// A new[] copy of a Java byte array, exactly as long as the array, as a capture hands its buffer over.
uint8_t* copyOf(JNIEnv* env, jbyteArray bytes) {
    const jsize length = env->GetArrayLength(bytes);
    auto* buffer = new uint8_t[length > 0 ? length : 1];
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(buffer));
    return buffer;
}

std::vector<float> floatsOf(JNIEnv* env, jfloatArray array) {
    std::vector<float> values(array != nullptr ? env->GetArrayLength(array) : 0);
    if (!values.empty()) {
        env->GetFloatArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    }
    return values;
}

std::vector<int64_t> longsOf(JNIEnv* env, jlongArray array) {
    std::vector<int64_t> values(array != nullptr ? env->GetArrayLength(array) : 0);
    if (!values.empty()) {
        env->GetLongArrayRegion(array, 0, static_cast<jsize>(values.size()), reinterpret_cast<jlong*>(values.data()));
    }
    return values;
}

// Takes values in order from the arrays that the event items draw on.
template <typename T>
struct Source {
    const std::vector<T>& values;
    size_t next = 0;
    T take() { return next < values.size() ? values[next++] : T(); }
    bool empty() const { return next >= values.size(); }
};

// The event described by "name=kind:value;..." items: i, l and f are ints, longs and floats; "matrix", "filter" and
// "tone" take 16, 2 or 10 floats; "pcm:N" makes N PCM records, each from four longs (start, end, sample type, point
// count) and its points from the floats; "frame" makes frame information from the longs (frame id, timestamp,
// roll, focus x, focus y, object count, main object id, blur level, then eight per object); "keys:N" a key-frame
// list of count N whose slots take eight longs each (id, start and end frame, start and end time, duration, main
// object, focus type) while longs remain.
std::shared_ptr<VUVurevoruvo::Task> eventOf(const std::string& items, const std::vector<float>& floats,
                                           const std::vector<int64_t>& longs) {
    auto task = std::make_shared<VUVurevoruvo::Task>();
    Source<float> f{floats};
    Source<int64_t> l{longs};
    std::stringstream in(items);
    std::string item;
    while (std::getline(in, item, ';')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string name = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        const std::string kind = value.substr(0, value.find(':'));
        const std::string number = value.find(':') == std::string::npos ? "" : value.substr(value.find(':') + 1);
        if (kind == "i") {
            task->setInt(name.c_str(), static_cast<int32_t>(std::stoll(number)));
        } else if (kind == "l") {
            task->setLong(name.c_str(), std::stoll(number));
        } else if (kind == "f") {
            task->setFloat(name.c_str(), std::stof(number));
        } else if (kind == "matrix") {
            auto matrix = std::make_shared<ZUMath::Matrix>();
            for (int i = 0; i < 16; ++i) {
                matrix->data()[i] = f.take();
            }
            task->setSharedPtr(name.c_str(), matrix);
        } else if (kind == "filter") {
            const float filter = f.take();
            const float intensity = f.take();
            task->setSharedPtr(name.c_str(), std::make_shared<ZUCore::FilterInfo>(static_cast<int>(filter), intensity,
                                                                                 nullptr));
        } else if (kind == "tone") {
            auto tone = std::make_shared<ZUCore::ToneInfo>();
            for (int i = 0; i < ZUCore::kToneTypeCount; ++i) {
                tone->getToneArray()[i] = f.take();
            }
            task->setSharedPtr(name.c_str(), tone);
        } else if (kind == "pcm") {
            auto map = std::make_shared<ROVivazevazo::PcmInfoMap>();
            const int count = std::stoi(number);
            for (int r = 0; r < count; ++r) {
                const int64_t start = l.take();
                const int64_t end = l.take();
                const auto sampleType = static_cast<ROVivazevazo::PcmSampleType>(l.take());
                const auto points = static_cast<int32_t>(l.take());
                auto* data = new float[points > 0 ? points : 1];
                for (int32_t i = 0; i < points; ++i) {
                    data[i] = f.take();
                }
                const std::string key = "source" + std::to_string(r);
                map->emplace(key, std::make_shared<ROVivazevazo::PcmInfo>(key, start, end, sampleType, points, data));
            }
            task->setSharedPtr(name.c_str(), map);
        } else if (kind == "frame") {
            auto info = std::make_shared<ROVivazevazo::PVFrameInfo>();
            ROVivazevazo::PVFrameData& d = info->mData;
            d.frameId = static_cast<int32_t>(l.take());
            d.timestamp = l.take();
            d.deviceRoll = static_cast<int16_t>(l.take());
            d.focusX = static_cast<int16_t>(l.take());
            d.focusY = static_cast<int16_t>(l.take());
            d.objectCount = static_cast<int16_t>(l.take());
            d.mainObjectId = static_cast<int16_t>(l.take());
            d.blurLevel = static_cast<int16_t>(l.take());
            for (int i = 0; i < ROVivazevazo::PVFrameData::kMaxDetectionCount && !l.empty(); ++i) {
                int16_t* fields[] = {&d.detectionInfo[i].left,   &d.detectionInfo[i].top,
                                     &d.detectionInfo[i].right,  &d.detectionInfo[i].bottom,
                                     &d.detectionInfo[i].angles, &d.detectionInfo[i].id,
                                     &d.detectionInfo[i].status, &d.detectionInfo[i].objectType};
                for (int16_t* field : fields) {
                    *field = static_cast<int16_t>(l.take());
                }
            }
            task->setSharedPtr(name.c_str(), info);
        } else if (kind == "keys") {
            auto list = std::make_shared<ROVivazevazo::_tag_metaKeyFrame>();
            list->count = std::stoi(number);
            for (int i = 0; i < ROVivazevazo::_tag_metaKeyFrame::kMaxKeyFrameCount && !l.empty(); ++i) {
                auto& k = list->keyFrames[i];
                k.id = static_cast<int32_t>(l.take());
                k.startFrameNum = static_cast<int32_t>(l.take());
                k.endFrameNum = static_cast<int32_t>(l.take());
                k.startTime = l.take();
                k.endTime = l.take();
                k.duration = l.take();
                k.mainObjectId = static_cast<int32_t>(l.take());
                k.type = static_cast<int16_t>(l.take());
            }
            task->setSharedPtr(name.c_str(), list);
        }
    }
    return task;
}

void deliver(ZUFramework::JniListener& listener, const std::string& kind,
             const std::shared_ptr<VUVurevoruvo::Task>& event) {
    if (kind == "controller") {
        listener.notifyController(event);
    } else if (kind == "animation") {
        listener.notifyAnimation(event);
    } else if (kind == "analyzer") {
        listener.notifyAnalyzer(event);
    } else if (kind == "portrait") {
        // The portrait-video items travel in a nested task.
        auto outer = std::make_shared<VUVurevoruvo::Task>();
        outer->setTask("task", event);
        listener.notifyPortraitVideoUpdate(outer);
    }
}

bool sameFile(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describe(JNIEnv* env, jclass, jobject element,
                                                                     jboolean identityOnly) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::Element> parsed = parser()->updateElement(env, element, identityOnly != JNI_FALSE);
    return refusedOr(env, scope, jnitest::describeElement(parsed));
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeStored(JNIEnv* env, jclass, jint elementType,
                                                                           jint id) {
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    std::shared_ptr<ZUCore::Element> element;
    switch (elementType) {
        case ZUCore::ELEMENT_CONTENT:
            element = context->getContentManager()->get(id);
            break;
        case ZUCore::ELEMENT_ITEM:
            element = context->getItemManager()->get(id);
            break;
        case ZUCore::ELEMENT_LAYER:
            element = context->getLayerManager()->get(id);
            break;
        case ZUCore::ELEMENT_LAYERGROUP:
            element = context->getLayerGroup();
            break;
        case ZUCore::ELEMENT_ANIMATION:
            element = context->getAnimationManager()->get(id);
            break;
        case ZUCore::ELEMENT_FILTER:
            element = context->getFilterManager()->get(id);
            break;
        default:
            break;
    }
    return text(env, jnitest::describeElement(element));
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeExportInfo(JNIEnv* env, jclass, jobject info,
                                                                               jobject javaFd) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::ExportInfo> parsed = parser()->parseExportInfo(env, info);
    if (!parsed) {
        return refusedOr(env, scope, "null");
    }
    std::string result = jnitest::describeExportInfo(*parsed);
    const int fd = parsed->getFd();
    const int original = javaFd != nullptr ? AFileDescriptor_getFd(env, javaFd) : -1;
    if (fd >= 0 && original >= 0) {
        result += std::string("fdIsCopy=") + (fd != original ? "true" : "false") + "\n";
        result += std::string("fdSameFile=") + (sameFile(fd, original) ? "true" : "false") + "\n";
    }
    parsed.reset();
    if (fd >= 0) {
        result += std::string("fdClosedWithRecord=") + (fcntl(fd, F_GETFD) < 0 ? "true" : "false") + "\n";
    }
    return refusedOr(env, scope, result);
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describePreviewInfo(JNIEnv* env, jclass, jobject info) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::PreviewInfo> parsed = parser()->parsePreviewInfo(env, info);
    return refusedOr(env, scope, parsed ? jnitest::describePreviewInfo(*parsed) : "null");
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeAnalyzeInfo(JNIEnv* env, jclass, jobject info) {
    JavaReadScope scope;
    auto parsed = std::make_shared<ZUCore::AnalyzeInfo>();
    parser()->parseAnalyzeInfo(env, info, parsed);
    return refusedOr(env, scope, jnitest::describeAnalyzeInfo(*parsed));
}

// The first byteCount bytes of a parsed image's pixel copy, in hex; "none" without a copy.
JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_imageBuffer(JNIEnv* env, jclass, jobject image,
                                                                        jint byteCount) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::Element> parsed = parser()->updateElement(env, image, false);
    auto* content = dynamic_cast<ZUCore::Image*>(parsed.get());
    if (scope.failed() || content == nullptr || !content->getBuffer()) {
        return refusedOr(env, scope, "none");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    const uint8_t* pixels = content->getBuffer()->getPixels();
    for (jint i = 0; i < byteCount; ++i) {
        hex += kHex[pixels[i] >> 4];
        hex += kHex[pixels[i] & 0xF];
    }
    return text(env, hex);
}

// A listener for the Java controller object, made as createFramework makes it; the handle owns a shared reference.
JNIEXPORT jlong JNICALL Java_com_korvane_morpa_test_Probe_newListener(JNIEnv* env, jclass, jobject controller) {
    auto* holder =
            new std::shared_ptr<ZUFramework::JniListener>(std::make_shared<ZUFramework::JniListener>(env, controller));
    return reinterpret_cast<jlong>(holder);
}

// Drops the handle's reference; the listener goes here, on the calling thread, unless an injection still holds it.
JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_releaseListener(JNIEnv*, jclass, jlong handle) {
    delete reinterpret_cast<std::shared_ptr<ZUFramework::JniListener>*>(handle);
}

// Delivers one event (items as eventOf reads them) to the listener: on a new native thread that has never seen
// the VM, as an engine thread would, or on the calling Java thread.
JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_inject(JNIEnv* env, jclass, jlong handle, jstring kind,
                                                                jstring items, jfloatArray floats, jlongArray longs,
                                                                jboolean engineThread) {
    std::shared_ptr<ZUFramework::JniListener> listener =
            *reinterpret_cast<std::shared_ptr<ZUFramework::JniListener>*>(handle);
    const std::string kindText = ZUFramework::readString(env, kind);
    const std::string itemText = ZUFramework::readString(env, items);
    std::shared_ptr<VUVurevoruvo::Task> event = eventOf(itemText, floatsOf(env, floats), longsOf(env, longs));
    if (engineThread == JNI_FALSE) {
        deliver(*listener, kindText, event);
        return;
    }
    std::thread engine([&] { deliver(*listener, kindText, event); });
    engine.join();
}

// createBitmapFromBuffer on a new[] copy of the bytes, exactly as long as the array.
JNIEXPORT jobject JNICALL Java_com_korvane_morpa_test_Probe_bitmapFromBuffer(JNIEnv* env, jclass, jint width,
                                                                            jint height, jbyteArray pixels, jint itemId,
                                                                            jint byteCount) {
    return parser()->createBitmapFromBuffer(env, width, height, copyOf(env, pixels), itemId, byteCount);
}

// createGlimraFrameFromBuffer on a capture record made of the arrays; values holds the 17 gain-map floats.
JNIEXPORT jobject JNICALL Java_com_korvane_morpa_test_Probe_glimraFromBuffer(JNIEnv* env, jclass, jint itemId,
                                                                            jint width, jint height, jbyteArray main,
                                                                            jint mainSize, jint gainWidth,
                                                                            jint gainHeight, jbyteArray gain,
                                                                            jint gainSize, jfloatArray values) {
    ZUCore::GlimraFrame frame;
    frame.mainFrame.pixels = copyOf(env, main);
    frame.mainFrame.size = mainSize;
    frame.gainmap.pixels = copyOf(env, gain);
    frame.gainmap.size = gainSize;
    frame.gainmap.width = gainWidth;
    frame.gainmap.height = gainHeight;
    std::vector<float> v = floatsOf(env, values);
    v.resize(17);
    float* targets[] = {frame.gainmap.ratioMax, frame.gainmap.ratioMin, frame.gainmap.gamma, frame.gainmap.epsilonHdr,
                        frame.gainmap.epsilonSdr};
    size_t next = 0;
    for (float* target : targets) {
        for (int c = 0; c < ZUCore::kGainmapChannelCount; ++c) {
            target[c] = v[next++];
        }
    }
    frame.gainmap.displayRatioForFullHdr = v[next++];
    frame.gainmap.minDisplayRatioForHdrTransition = v[next];
    return parser()->createGlimraFrameFromBuffer(env, itemId, width, height, frame.mainFrame, frame.gainmap);
}

// parseBitmap: the bitmap's pixels row bytes x height, or null when refused.
JNIEXPORT jbyteArray JNICALL Java_com_korvane_morpa_test_Probe_bitmapPixels(JNIEnv* env, jclass, jobject bitmap) {
    JavaReadScope scope;
    jbyteArray pixels = parser()->parseBitmap(env, bitmap);
    return scope.failed() ? nullptr : pixels;
}

// A doodle stroke as parseDoodleStroke reads it, in the form of jnitest::describeStroke.
JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeStroke(JNIEnv* env, jclass, jobject stroke) {
    JavaReadScope scope;
    auto parsed = std::make_shared<ZUCore::DoodleStroke>();
    parser()->parseDoodleStroke(env, stroke, parsed);
    return refusedOr(env, scope, jnitest::describeStroke(*parsed));
}

// A Java point list as drawDoodle reads it.
JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describePointList(JNIEnv* env, jclass, jobject points) {
    JavaReadScope scope;
    ZUCore::DoodlePointList parsed;
    parser()->parseDoodlePointList(env, points, parsed);
    return refusedOr(env, scope, jnitest::describePoints(parsed));
}

// A Java key-frame list packed into a new zeroed record as changePortraitVideoKeyFrameList packs it: "count=N",
// one "keyFrame.i=id,start frame,end frame,start,end,duration,main object,type" per slot of the count and
// "restZero" for the slots after it.
JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeKeyFrameList(JNIEnv* env, jclass, jobject list) {
    JavaReadScope scope;
    auto record = std::make_shared<ZUCore::_tag_metaKeyFrame>();
    parser()->parsePVKeyFrameList(env, list, *record);
    std::string result = "count=" + std::to_string(record->count) + "\n";
    for (int i = 0; i < record->validCount(); ++i) {
        const ZUCore::_tag_KeyFrame& k = record->keyFrames[i];
        result += "keyFrame." + std::to_string(i) + "=" + std::to_string(k.id) + "," + std::to_string(k.startFrameNum) +
                  "," + std::to_string(k.endFrameNum) + "," + std::to_string(k.startTime) + "," +
                  std::to_string(k.endTime) + "," + std::to_string(k.duration) + "," + std::to_string(k.mainObjectId) +
                  "," + std::to_string(k.type) + "\n";
    }
    static const ZUCore::_tag_KeyFrame kZero{};
    bool zero = true;
    for (int i = record->validCount(); i < ZUCore::_tag_metaKeyFrame::kMaxKeyFrameCount; ++i) {
        zero = zero && std::memcmp(&record->keyFrames[i], &kZero, sizeof(kZero)) == 0;
    }
    result += std::string("restZero=") + (zero ? "true" : "false") + "\n";
    return refusedOr(env, scope, result);
}

JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_startLogCapture(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLogLines.clear();
    if (gLogSink < 0) {
        gLogSink = platform::addLogSink([](const platform::LogLine& line) {
            std::lock_guard<std::mutex> sinkLock(gLogLock);
            gLogLines.push_back(std::to_string(line.priority) + " " + line.tag + "|" + line.message);
        });
    }
}

// The lines logged since the capture started, as "<priority> <tag>|<message>"; the capture goes on, emptied.
JNIEXPORT jobjectArray JNICALL Java_com_korvane_morpa_test_Probe_takeLogs(JNIEnv* env, jclass) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(gLogLock);
        lines.swap(gLogLines);
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray result = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring line = env->NewStringUTF(lines[i].c_str());
        env->SetObjectArrayElement(result, static_cast<jsize>(i), line);
        env->DeleteLocalRef(line);
    }
    env->DeleteLocalRef(stringClass);
    return result;
}

JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_setProperty(JNIEnv* env, jclass, jstring key, jstring value) {
    const char* k = env->GetStringUTFChars(key, nullptr);
    if (value == nullptr) {
        platform::clearProperty(k);
    } else {
        const char* v = env->GetStringUTFChars(value, nullptr);
        platform::setProperty(k, v);
        env->ReleaseStringUTFChars(value, v);
    }
    env->ReleaseStringUTFChars(key, k);
}

// Starts (emptied) or stops recording the encoders' input frames; what was recorded stays readable.
JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_recordEncoderInput(JNIEnv*, jclass, jboolean on) {
    bool needed;
    {
        std::lock_guard<std::mutex> lock(gEncoderInputLock);
        if (on == JNI_TRUE) gEncoderInputs.clear();
        gRecordEncoderInput = on == JNI_TRUE;
        needed = gRecordEncoderInput || gEncoderInputDelayMs > 0;
    }
    watchEncoderInput(needed);
}

// Holds each encoder input frame this long, as a slow encoder would (0: no delay).
JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_delayEncoderInput(JNIEnv*, jclass, jint delayMs) {
    bool needed;
    {
        std::lock_guard<std::mutex> lock(gEncoderInputLock);
        gEncoderInputDelayMs = delayMs > 0 ? delayMs : 0;
        needed = gRecordEncoderInput || gEncoderInputDelayMs > 0;
    }
    watchEncoderInput(needed);
}

JNIEXPORT jlongArray JNICALL Java_com_korvane_morpa_test_Probe_encoderInputTimesUs(JNIEnv* env, jclass) {
    std::vector<jlong> times;
    {
        std::lock_guard<std::mutex> lock(gEncoderInputLock);
        for (const auto& entry : gEncoderInputs) times.push_back(entry.first);
    }
    jlongArray result = env->NewLongArray(static_cast<jsize>(times.size()));
    env->SetLongArrayRegion(result, 0, static_cast<jsize>(times.size()), times.data());
    return result;
}

// The recorded frame of that time as RGBA rows; null when there is none.
JNIEXPORT jbyteArray JNICALL Java_com_korvane_morpa_test_Probe_encoderInputFrame(JNIEnv* env, jclass, jlong timeUs) {
    std::lock_guard<std::mutex> lock(gEncoderInputLock);
    auto it = gEncoderInputs.find(timeUs);
    if (it == gEncoderInputs.end()) return nullptr;
    const auto length = static_cast<jsize>(it->second.rgba.size());
    jbyteArray result = env->NewByteArray(length);
    env->SetByteArrayRegion(result, 0, length, reinterpret_cast<const jbyte*>(it->second.rgba.data()));
    return result;
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_portraitClip(JNIEnv* env, jclass) {
    return env->NewStringUTF(testsupport::portraitClip().c_str());
}

// The metadata track is served while its holder lives; a new holder replaces the old one only after it is gone.
JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_portraitMetadata(JNIEnv*, jclass, jboolean on) {
    static std::mutex lock;
    static std::unique_ptr<testsupport::PortraitMetadataTrack> track;
    std::lock_guard<std::mutex> l(lock);
    track.reset();
    if (on == JNI_TRUE) track = std::make_unique<testsupport::PortraitMetadataTrack>();
}

// A disk that fills: no file of the process grows past the bytes (its writes beyond fail with EFBIG, the JVM
// ignoring SIGXFSZ); a negative count lifts the limit up to the hard one. False when the limit cannot be set.
JNIEXPORT jboolean JNICALL Java_com_korvane_morpa_test_Probe_limitFileSize(JNIEnv*, jclass, jlong bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return JNI_FALSE;
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : std::min<rlim_t>(static_cast<rlim_t>(bytes), limit.rlim_max);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_korvane_morpa_test_Probe_writeInkJpeg(JNIEnv* env, jclass, jstring path,
                                                                         jint width, jint height, jboolean ycck) {
    const char* chars = env->GetStringUTFChars(path, nullptr);
    const std::string file = chars;
    env->ReleaseStringUTFChars(path, chars);
    const std::vector<uint8_t> jpeg =
        testsupport::inkJpeg(testsupport::inkTestPicture(width, height), width, height,
                             ycck == JNI_TRUE ? testsupport::InkCoding::Ycck : testsupport::InkCoding::Cmyk);
    return !jpeg.empty() && testsupport::writeFile(file, jpeg) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
