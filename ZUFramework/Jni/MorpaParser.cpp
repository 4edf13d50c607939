/*
 * Reads Java edit objects through JNI and hands each element to the reader for its kind.
 * updateElement is the entry point: it opens a read scope, reads the elementType enum, calls the
 * matching update method and discards the result if a fault was recorded on the way. Around it
 * stand the shared instance's life cycle, thin forwarders to the common field readers, list and
 * map collectors that pass local references to their caller, and free functions reading vectors
 * and rectangles through boxed getters.
 */
#include "Jni/MorpaParser.h"

#include "Jni/MorpaParserInternal.h"
#include "editmodel/Content.h"
#include "editmodel/Element.h"
#include "editmodel/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace ZUFramework {

std::shared_ptr<MorpaParser>& MorpaParser::mInstance = *new std::shared_ptr<MorpaParser>();
std::mutex MorpaParser::mInstanceLock;

namespace {

constexpr uint32_t kHashOfEmpty = 8603;
constexpr uint32_t kHashFactor = 0xEDB8832F;
// The final semicolon matters: it gives a different hash from kFloatDescriptor, so a descriptor
// accepted by parseRect is refused by the vector readers, and the reverse.
constexpr const char* kRectDescriptor = "Ljava/lang/Float;";

// One component of a Java vector: its getter's boxed float.
float vectorComponent(JNIEnv* env, jobject vector, const char* getter) {
    // The signature names Object, not Float, because JNI looks a method up by its erased
    // signature, and a getter returning a type parameter erases to Object.
    ScopedLocalRef<jobject> boxed = callObjectMethod(env, vector, getter, "()Ljava/lang/Object;");
    if (javaReadFailed() && !boxed) {
        return 0.0f;
    }
    return unboxFloat(env, boxed.get());
}

// release() passes the local reference on, so whoever receives the array must delete it.
jfloatArray floatArrayOf(JNIEnv* env, jobject object, const char* getter) {
    return static_cast<jfloatArray>(callObjectMethod(env, object, getter, sig::kFloatArrayGetter).release());
}

}  // namespace

// The caller must keep the returned lock in a named variable; a discarded result unlocks at the
// end of that statement. The mutex is not recursive, so a thread already holding it must not call
// this again.
std::unique_lock<std::mutex> lockEditModelRoot() {
    static std::mutex lock;
    return std::unique_lock<std::mutex>(lock);
}

void noteIllegalKind(JNIEnv* env, const char* kind, int ordinal) {
    // Logs directly because MP_LOGE would insert this function's name. An elementType of 42 is
    // recorded as the fault "illegal elementType 42".
    __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %d illegal %s", kLogModule, ordinal, kind);
    noteJavaReadFault(env, std::string("illegal ") + kind + " " + std::to_string(ordinal));
}

void MorpaParser::createInstance() {
    std::lock_guard<std::mutex> lock(mInstanceLock);
    if (!mInstance) {
        mInstance = std::make_shared<MorpaParser>();
    }
}

// Empty before createInstance and after release; the returned copy keeps the parser alive for a
// call that overlaps release.
std::shared_ptr<MorpaParser> MorpaParser::getInstance() {
    std::lock_guard<std::mutex> lock(mInstanceLock);
    return mInstance;
}

void MorpaParser::release() {
    // Declared before the guard so that it is destroyed after it: if this was the last reference,
    // the parser is deleted with the mutex already unlocked.
    std::shared_ptr<MorpaParser> released;
    std::lock_guard<std::mutex> lock(mInstanceLock);
    released.swap(mInstance);
}

jvalue MorpaParser::parseField(JNIEnv* env, jboolean* exceptionFlag, jobject object, const char* name,
                               const char* signature) {
    return readJavaField(env, exceptionFlag, object, name, signature);
}

std::string MorpaParser::parseString(JNIEnv* env, jstring string) {
    return readString(env, string);
}

int MorpaParser::parseEnum(JNIEnv* env, jobject enumObject) {
    return readEnum(env, enumObject);
}

int MorpaParser::parseEnumField(JNIEnv* env, jobject object, const char* name, const char* signature) {
    return readEnumField(env, object, name, signature);
}

void MorpaParser::parseArrayList(JNIEnv* env, jobject list, std::vector<jobject>& elements) {
    const jint size = listSize(env, list);
    if (size < 0) {
        return;
    }
    MP_LOGI("[%s] %s : size : %d", size);
    // The references outlive this loop, so room for the whole list is reserved up front; JNI by
    // itself guarantees only 16.
    if (env->EnsureLocalCapacity(size) != JNI_OK) {
        noteJavaReadFault(env, "no room for the list's local references");
        return;
    }
    // Stops at the first recorded fault, so the vector may hold fewer entries than the list; the
    // caller still deletes those already added.
    for (jint i = 0; i < size && !javaReadFailed(); ++i) {
        ScopedLocalRef<jobject> element = listGet(env, list, i);
        elements.push_back(element.release());
    }
}

void MorpaParser::parseHashMap(JNIEnv* env, jobject map, std::unordered_map<jobject, jobject>& entries) {
    struct Target {
        JNIEnv* env;
        std::unordered_map<jobject, jobject>* entries;
    } target{env, &entries};
    // The state travels through the context pointer because the callback captures nothing. Keys
    // are compared as JNI handles, not with Java equals, so the map cannot be searched with
    // another reference to the same key.
    walkJavaMap(
            env, map,
            [](void* context, jobject key, jobject value) {
                Target* t = static_cast<Target*>(context);
                if (!t->entries->emplace(key, value).second) {
                    t->env->DeleteLocalRef(key);
                    t->env->DeleteLocalRef(value);
                }
            },
            &target, true);
}

jfloatArray MorpaParser::parseMatrix(JNIEnv* env, jobject object) {
    return floatArrayOf(env, object, "toArray");
}

jfloatArray MorpaParser::parseToneInfo(JNIEnv* env, jobject object) {
    return floatArrayOf(env, object, "getToneArray");
}

jfloatArray MorpaParser::parseSpeakerIDInfo(JNIEnv* env, jobject object) {
    return floatArrayOf(env, object, "getData");
}

void MorpaParser::parseElement(JNIEnv* env, jobject object, ZUCore::Element& element) {
    element.setId(readIntField(env, object, "id"));
    std::string name;
    // The name is set only when the read succeeds; otherwise the element keeps the one it had.
    if (readStringField(env, object, "name", &name)) {
        element.setName(name);
    }
}

std::shared_ptr<ZUCore::Element> MorpaParser::updateElement(JNIEnv* env, jobject object, bool identityOnly) {
    JavaReadScope scope;
    if (object == nullptr) {
        noteJavaReadFault(env, "null element");
        return nullptr;
    }
    const int elementType = readEnumField(env, object, "elementType", sig::kElementType);
    // After a failed read the ordinal means nothing, so it must not reach the switch, where it
    // could select a wrong kind.
    if (scope.failed()) {
        return nullptr;
    }
    std::shared_ptr<ZUCore::Element> element;
    switch (elementType) {
        case ZUCore::ELEMENT_CONTENT:
            element = updateContent(env, object, identityOnly);
            break;
        case ZUCore::ELEMENT_ITEM:
            element = updateItem(env, object, identityOnly);
            break;
        case ZUCore::ELEMENT_LAYER:
            element = updateLayer(env, object, identityOnly);
            break;
        case ZUCore::ELEMENT_LAYERGROUP:
            // A layer group is read in full even when the caller asked for identity only.
            element = updateLayerGroup(env, object, false);
            break;
        case ZUCore::ELEMENT_ANIMATION:
            element = updateAnimation(env, object, identityOnly);
            break;
        case ZUCore::ELEMENT_FILTER:
            element = updateFilter(env, object);
            break;
        case ZUCore::ELEMENT_CONTEXT:
            // A context yields a bare element carrying just its type; none of its other Java
            // fields are read.
            element = std::make_shared<ZUCore::Element>(ZUCore::ELEMENT_CONTEXT);
            break;
        case ZUCore::ELEMENT_MANAGER:
        case ZUCore::ELEMENT_CONTROLLER:
            // No fault is recorded here, so an empty result alone does not tell the caller that
            // the read failed.
            return nullptr;
        default:
            noteIllegalKind(env, "elementType", elementType);
            return nullptr;
    }
    // The kind's reader may return a partly filled object after a fault; it is dropped here.
    return scope.failed() ? nullptr : element;
}

void MorpaParser::updateController(JNIEnv*, jobject) {}

void MorpaParser::parsePortraitVideo(JNIEnv* env, jobject object, ZUCore::PortraitVideo& video) {
    MP_LOGI("[%s] %s enter");
    parseVideo(env, object, video);
    MP_LOGI("[%s] %s end");
}

uint32_t HashCode(const char* text) {
    if (*text == '\0') {
        return kHashOfEmpty;
    }
    // The cast keeps bytes above 127 positive where char is signed, so the hash is the same on
    // each platform. "L" gives 76 + 8603 * 0xEDB8832F, which wraps to 3080748225. Recursion goes
    // one level per character, so this suits short descriptors.
    return static_cast<unsigned char>(*text) + HashCode(text + 1) * kHashFactor;
}

ZUMath::Vector2 parseVector2(JNIEnv* env, jobject object, const char* descriptor) {
    // A mismatch is only logged, not recorded as a fault, so the caller's scope does not reveal
    // it.
    if (HashCode(descriptor) != HashCode(MorpaParser::kFloatDescriptor)) {
        MP_LOGI("[%s] %s Failure return empty Vector");
        return ZUMath::Vector2();
    }
    // Separate statements fix the order of the Java calls; as constructor arguments they could run
    // in either order.
    const float x = vectorComponent(env, object, "getX");
    const float y = vectorComponent(env, object, "getY");
    return ZUMath::Vector2(x, y);
}

ZUMath::Vector3 parseVector3(JNIEnv* env, jobject object, const char* descriptor) {
    if (HashCode(descriptor) != HashCode(MorpaParser::kFloatDescriptor)) {
        MP_LOGI("[%s] %s Failure return empty Vector");
        return ZUMath::Vector3();
    }
    const float x = vectorComponent(env, object, "getX");
    const float y = vectorComponent(env, object, "getY");
    const float z = vectorComponent(env, object, "getZ");
    return ZUMath::Vector3(x, y, z);
}

std::shared_ptr<ZUCore::Rect<float>> parseRect(JNIEnv* env, jobject object, const char* descriptor) {
    if (HashCode(descriptor) != HashCode(kRectDescriptor)) {
        MP_LOGI("[%s] %s end : rect is not float");
        return nullptr;
    }
    // The braces guarantee evaluation from left to right, so the array holds x, y, width, height
    // in that order.
    const float values[] = {vectorComponent(env, object, "getX"), vectorComponent(env, object, "getY"),
                            vectorComponent(env, object, "getWidth"), vectorComponent(env, object, "getHeight")};
    return std::make_shared<ZUCore::Rect<float>>(values);
}

}  // namespace ZUFramework
