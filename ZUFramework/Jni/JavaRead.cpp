/*
 * Reads fields, strings, enums, boxed numbers, arrays, lists and maps out of Java objects, and
 * turns a failed lookup, a wrong type or a thrown exception into a recorded fault. Readers clear
 * the exception and return a fallback such as 0, -1, null or an empty string, so parsing code can
 * read many values in a row and ask once at the end. That question goes to a JavaReadScope, opened
 * before the first read on the same thread; its refuse() logs the first reason. Faults live in
 * per-thread state shared by nested scopes. With no scope open, a fault is just logged.
 */
#include "Jni/JavaRead.h"

#include <algorithm>
#include <memory>

#include "Jni/JniLog.h"

namespace ZUFramework {
namespace {

// The object's class and, for an object or array field, the value itself.
constexpr jint kFieldReadLocalRefs = 2;
// The entry, its key and its value.
constexpr jint kEntryLocalRefs = 3;

// Depth counts the open scopes. Only the first reason is kept, because later faults are often
// consequences of it.
struct ReadState {
    int depth = 0;
    int faults = 0;
    std::string firstReason;
};

// A JNIEnv belongs to one thread, and so does this state: reads on different threads neither mix
// their faults nor need a lock.
thread_local ReadState tReadState;

// Builds texts such as "field mId I", or "class java/lang/Enum" when the signature is null.
std::string describe(const char* what, const char* name, const char* signature) {
    std::string text(what);
    text += ' ';
    text += name;
    if (signature != nullptr) {
        text += ' ';
        text += signature;
    }
    return text;
}

// A class found by name; null (a fault) when it cannot be found.
ScopedLocalRef<jclass> findClass(JNIEnv* env, const char* name) {
    ScopedLocalRef<jclass> cls(env, env->FindClass(name));
    if (!cls) {
        // A failed FindClass leaves an exception pending, and most JNI calls are not allowed in
        // that state, so it is cleared before anything else is done.
        env->ExceptionClear();
        noteJavaReadFault(env, describe("class", name, nullptr) + " not found");
    }
    return cls;
}

// True when the object is an instance of the named class; a fault otherwise.
bool isInstance(JNIEnv* env, jobject object, const char* className, const char* what) {
    // JNI does not check that a method ID or a cast fits the object, and a mismatch can crash the
    // process. The readers therefore test the type here before they cast or call. Null needs its
    // own test, because IsInstanceOf answers true for a null object.
    if (object == nullptr) {
        noteJavaReadFault(env, std::string("null ") + what);
        return false;
    }
    ScopedLocalRef<jclass> cls = findClass(env, className);
    if (!cls) {
        return false;
    }
    if (!env->IsInstanceOf(object, cls.get())) {
        noteJavaReadFault(env, std::string(what) + " is not a " + className);
        return false;
    }
    return true;
}

// Method of the object's class; null (a fault) when the object is null or the method is missing.
jmethodID objectMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
    if (object == nullptr) {
        noteJavaReadFault(env, describe("null object for method", name, signature));
        return nullptr;
    }
    // Looks the method up on the object's actual class, so inherited and overriding methods are
    // found without naming a class.
    ScopedLocalRef<jclass> cls(env, env->GetObjectClass(object));
    jmethodID method = cls ? env->GetMethodID(cls.get(), name, signature) : nullptr;
    if (method == nullptr) {
        env->ExceptionClear();
        noteJavaReadFault(env, describe("method", name, signature) + " not found");
    }
    return method;
}

// Method of a named class, called on an object known to be an instance of it.
jmethodID classMethod(JNIEnv* env, const char* className, const char* name, const char* signature) {
    ScopedLocalRef<jclass> cls = findClass(env, className);
    if (!cls) {
        return nullptr;
    }
    // The ID stays usable after the local class reference is dropped, because the class remains
    // loaded as long as an instance of it exists.
    jmethodID method = env->GetMethodID(cls.get(), name, signature);
    if (method == nullptr) {
        env->ExceptionClear();
        noteJavaReadFault(env, describe("method", name, signature) + " not found");
    }
    return method;
}

}  // namespace

// The outermost scope alone wipes the old faults. An inner scope, opened by a helper in the middle
// of a parse, must keep what has been recorded so far, or the outer caller would miss it.
JavaReadScope::JavaReadScope() : mOutermost(tReadState.depth == 0) {
    if (mOutermost) {
        tReadState.faults = 0;
        tReadState.firstReason.clear();
    }
    ++tReadState.depth;
}

// The fault count is left in place so that enclosing scopes still see it. The next outermost scope
// resets it.
JavaReadScope::~JavaReadScope() {
    --tReadState.depth;
}

// Covers the whole nest on this thread, so an inner scope also reports faults recorded before it
// was opened.
bool JavaReadScope::failed() const {
    return tReadState.faults > 0;
}

std::string JavaReadScope::reason() const {
    return tReadState.firstReason;
}

// Meant for an early exit: true tells the caller to drop what it has read, and the reason has
// already been logged under the caller's tag.
bool JavaReadScope::refuse(const char* tag, const char* function) const {
    if (!failed()) {
        return false;
    }
    __android_log_print(ANDROID_LOG_ERROR, tag, "[%s] %s refused: %s", kLogModule, function,
                        tReadState.firstReason.c_str());
    return true;
}

void noteJavaReadFault(JNIEnv* env, const std::string& reason) {
    // Callers may arrive with an exception still pending, for example after a failed
    // EnsureLocalCapacity. Clearing it here lets them go on making JNI calls.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
    }
    // Without a scope nobody will ask for the result later, so the fault goes straight to the log
    // and is not counted.
    if (tReadState.depth == 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s %s", kLogModule, "JavaRead", reason.c_str());
        return;
    }
    if (tReadState.faults++ == 0) {
        tReadState.firstReason = reason;
    }
}

// Outside a scope this is false even right after a fault, so code that relies on it to stop must
// run inside one.
bool javaReadFailed() {
    return tReadState.depth > 0 && tReadState.faults > 0;
}

bool checkJavaException(JNIEnv* env, const char* what) {
    if (!env->ExceptionCheck()) {
        return false;
    }
    env->ExceptionClear();
    noteJavaReadFault(env, std::string(what) + " threw");
    return true;
}

// The first character of the signature picks the getter and the union member that is filled, so
// the caller has to read the matching member: "I" fills i, "J" fills j. For an object or array the
// result is a new local reference that the caller must free. A null object, a missing field or a
// lack of local references sets the flag to JNI_TRUE.
jvalue readJavaField(JNIEnv* env, jboolean* exceptionFlag, jobject object, const char* name, const char* signature) {
    jvalue value{};
    bool failed = true;
    if (object == nullptr) {
        noteJavaReadFault(env, describe("null object for field", name, signature));
    } else if (env->EnsureLocalCapacity(kFieldReadLocalRefs) != JNI_OK) {
        noteJavaReadFault(env, "no room for local references");
    } else {
        ScopedLocalRef<jclass> cls(env, env->GetObjectClass(object));
        jfieldID field = cls ? env->GetFieldID(cls.get(), name, signature) : nullptr;
        // GetFieldID fails when either the name or the exact type differs: asking with "I" for a
        // field declared long finds nothing.
        if (field == nullptr) {
            env->ExceptionClear();
            noteJavaReadFault(env, describe("field", name, signature) + " cannot be read");
        } else {
            failed = false;
            switch (signature[0]) {
                case 'B':
                    value.b = env->GetByteField(object, field);
                    break;
                case 'C':
                    value.c = env->GetCharField(object, field);
                    break;
                case 'D':
                    value.d = env->GetDoubleField(object, field);
                    break;
                case 'F':
                    value.f = env->GetFloatField(object, field);
                    break;
                case 'I':
                    value.i = env->GetIntField(object, field);
                    break;
                case 'J':
                    value.j = env->GetLongField(object, field);
                    break;
                case 'L':
                // Arrays are objects to JNI, so "[F" takes the same path as a class signature.
                case '[':
                    value.l = env->GetObjectField(object, field);
                    break;
                case 'S':
                    value.s = env->GetShortField(object, field);
                    break;
                case 'Z':
                    value.z = env->GetBooleanField(object, field);
                    break;
                default:
                    // Signatures come from the native code, so an unknown one is a programming
                    // error. FatalError ends the process and does not return.
                    env->FatalError("illegal signatures");
            }
        }
    }
    if (exceptionFlag != nullptr) {
        *exceptionFlag = failed ? JNI_TRUE : JNI_FALSE;
    }
    return value;
}

// No flag is passed, so a fault shows up only in the enclosing scope; the returned number alone
// does not reveal it.
jint readIntField(JNIEnv* env, jobject object, const char* name) {
    return readJavaField(env, nullptr, object, name, "I").i;
}

jlong readLongField(JNIEnv* env, jobject object, const char* name) {
    return readJavaField(env, nullptr, object, name, "J").j;
}

jfloat readFloatField(JNIEnv* env, jobject object, const char* name) {
    return readJavaField(env, nullptr, object, name, "F").f;
}

bool readBoolField(JNIEnv* env, jobject object, const char* name) {
    return readJavaField(env, nullptr, object, name, "Z").z != JNI_FALSE;
}

// Takes ownership of the local reference. A null result without a fault means that the field
// itself holds null.
ScopedLocalRef<jobject> readObjectField(JNIEnv* env, jobject object, const char* name, const char* signature) {
    return ScopedLocalRef<jobject>(env, readJavaField(env, nullptr, object, name, signature).l);
}

// A null string field is not a fault: it returns false and leaves text as it was, which lets
// callers keep a default.
bool readStringField(JNIEnv* env, jobject object, const char* name, std::string* text) {
    ScopedLocalRef<jobject> string = readObjectField(env, object, name, "Ljava/lang/String;");
    if (!string) {
        return false;
    }
    *text = readString(env, string.get());
    return true;
}

int readEnumField(JNIEnv* env, jobject object, const char* name, const char* signature) {
    ScopedLocalRef<jobject> value = readObjectField(env, object, name, signature);
    // A null field gives -1 without a fault, so -1 can stand for "not set" as well as for a failed
    // read.
    return value ? readEnum(env, value.get()) : -1;
}

std::string readString(JNIEnv* env, jobject string) {
    if (!isInstance(env, string, "java/lang/String", "string")) {
        return std::string();
    }
    jstring text = static_cast<jstring>(string);
    // The characters are modified UTF-8. An embedded U+0000 is encoded as two nonzero bytes, so
    // building a std::string up to the terminator loses nothing.
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (chars == nullptr) {
        noteJavaReadFault(env, "string characters cannot be taken");
        return std::string();
    }
    // Copied before the release, which invalidates chars.
    std::string result(chars);
    env->ReleaseStringUTFChars(text, chars);
    return result;
}

// The result is the ordinal, the constant's position in its Java declaration. Native code that
// interprets it depends on that order, so reordering the Java enum changes the meaning.
int readEnum(JNIEnv* env, jobject value) {
    if (!isInstance(env, value, "java/lang/Enum", "enum value")) {
        return -1;
    }
    jmethodID ordinal = classMethod(env, "java/lang/Enum", "ordinal", "()I");
    if (ordinal == nullptr) {
        return -1;
    }
    const jint result = env->CallIntMethod(value, ordinal);
    return checkJavaException(env, "Enum.ordinal") ? -1 : result;
}

// A returned 0 may be the real value or a failure; the scope tells which.
jint callIntMethod(JNIEnv* env, jobject object, const char* name) {
    jmethodID method = objectMethod(env, object, name, "()I");
    if (method == nullptr) {
        return 0;
    }
    const jint result = env->CallIntMethod(object, method);
    return checkJavaException(env, name) ? 0 : result;
}

jfloat callFloatMethod(JNIEnv* env, jobject object, const char* name) {
    jmethodID method = objectMethod(env, object, name, "()F");
    if (method == nullptr) {
        return 0.0f;
    }
    const jfloat result = env->CallFloatMethod(object, method);
    return checkJavaException(env, name) ? 0.0f : result;
}

// Null without a fault is the method's own answer. After an exception the reference is reset and a
// fault is recorded.
ScopedLocalRef<jobject> callObjectMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
    jmethodID method = objectMethod(env, object, name, signature);
    if (method == nullptr) {
        return ScopedLocalRef<jobject>(env, nullptr);
    }
    ScopedLocalRef<jobject> result(env, env->CallObjectMethod(object, method));
    if (checkJavaException(env, name)) {
        result.reset();
    }
    return result;
}

// The type must match exactly: a java.lang.Long is a fault here and is not converted, and the same
// strictness applies in unboxFloat and unboxLong.
jint unboxInt(JNIEnv* env, jobject boxed) {
    if (!isInstance(env, boxed, "java/lang/Integer", "boxed int")) {
        return 0;
    }
    jmethodID method = classMethod(env, "java/lang/Integer", "intValue", "()I");
    if (method == nullptr) {
        return 0;
    }
    const jint result = env->CallIntMethod(boxed, method);
    return checkJavaException(env, "Integer.intValue") ? 0 : result;
}

jfloat unboxFloat(JNIEnv* env, jobject boxed) {
    if (!isInstance(env, boxed, "java/lang/Float", "boxed float")) {
        return 0.0f;
    }
    jmethodID method = classMethod(env, "java/lang/Float", "floatValue", "()F");
    if (method == nullptr) {
        return 0.0f;
    }
    const jfloat result = env->CallFloatMethod(boxed, method);
    return checkJavaException(env, "Float.floatValue") ? 0.0f : result;
}

jlong unboxLong(JNIEnv* env, jobject boxed) {
    if (!isInstance(env, boxed, "java/lang/Long", "boxed long")) {
        return 0;
    }
    jmethodID method = classMethod(env, "java/lang/Long", "longValue", "()J");
    if (method == nullptr) {
        return 0;
    }
    const jlong result = env->CallLongMethod(boxed, method);
    return checkJavaException(env, "Long.longValue") ? 0 : result;
}

// Copies at most capacity values but returns the array's full length, so the caller can notice a
// size it did not expect. With 16 floats and a capacity of 9, nine are copied and 16 is returned.
// Elements of values past the copied part are not written.
jsize readFloats(JNIEnv* env, jobject array, float* values, jsize capacity) {
    if (!isInstance(env, array, "[F", "float array")) {
        return -1;
    }
    jfloatArray floats = static_cast<jfloatArray>(array);
    const jsize length = env->GetArrayLength(floats);
    env->GetFloatArrayRegion(floats, 0, std::min(length, capacity), values);
    return checkJavaException(env, "float array copy") ? -1 : length;
}

// Accepts ArrayList and its subclasses; another List implementation is a fault and gives -1. A
// loop running from 0 to the result then simply does nothing.
jint listSize(JNIEnv* env, jobject list) {
    if (!isInstance(env, list, "java/util/ArrayList", "list")) {
        return -1;
    }
    jmethodID size = classMethod(env, "java/util/ArrayList", "size", "()I");
    if (size == nullptr) {
        return -1;
    }
    const jint result = env->CallIntMethod(list, size);
    return checkJavaException(env, "ArrayList.size") ? -1 : result;
}

// Unlike listSize, this does not test the list, so pass one that listSize has accepted. An index
// out of range makes Java throw, which becomes a fault and a null element; a null stored in the
// list comes back as null without a fault.
ScopedLocalRef<jobject> listGet(JNIEnv* env, jobject list, jint index) {
    ScopedLocalRef<jobject> element(env, nullptr);
    jmethodID get = classMethod(env, "java/util/ArrayList", "get", "(I)Ljava/lang/Object;");
    if (get == nullptr) {
        return element;
    }
    element.reset(env->CallObjectMethod(list, get, index));
    if (checkJavaException(env, "ArrayList.get")) {
        element.reset();
    }
    return element;
}

void walkJavaMap(JNIEnv* env, jobject map, MapEntryVisitor visitor, void* context, bool keepReferences) {
    // A null map is treated as empty: it returns before isInstance could record a fault.
    if (map == nullptr || !isInstance(env, map, "java/util/Map", "map")) {
        return;
    }
    // All the methods are looked up once before the loop. They come from the interfaces, so they
    // work for any Map implementation.
    jmethodID entrySet = classMethod(env, "java/util/Map", "entrySet", "()Ljava/util/Set;");
    jmethodID iterator = classMethod(env, "java/util/Set", "iterator", "()Ljava/util/Iterator;");
    jmethodID hasNext = classMethod(env, "java/util/Iterator", "hasNext", "()Z");
    jmethodID next = classMethod(env, "java/util/Iterator", "next", "()Ljava/lang/Object;");
    jmethodID getKey = classMethod(env, "java/util/Map$Entry", "getKey", "()Ljava/lang/Object;");
    jmethodID getValue = classMethod(env, "java/util/Map$Entry", "getValue", "()Ljava/lang/Object;");
    // A fault recorded earlier in the same scope also stops the walk, even when all six lookups
    // succeeded.
    if (javaReadFailed() || entrySet == nullptr || iterator == nullptr || hasNext == nullptr || next == nullptr ||
        getKey == nullptr || getValue == nullptr) {
        return;
    }
    ScopedLocalRef<jobject> entries(env, env->CallObjectMethod(map, entrySet));
    if (checkJavaException(env, "Map.entrySet") || !entries) {
        return;
    }
    ScopedLocalRef<jobject> it(env, env->CallObjectMethod(entries.get(), iterator));
    if (checkJavaException(env, "Set.iterator") || !it) {
        return;
    }
    // The visitor can end the walk by causing a fault, as long as a scope is open. Entries already
    // visited are not undone.
    while (!javaReadFailed()) {
        const bool more = env->CallBooleanMethod(it.get(), hasNext) != JNI_FALSE;
        if (checkJavaException(env, "Iterator.hasNext") || !more) {
            return;
        }
        // By default each entry gets its own local frame, so references made by the visitor are
        // freed before the next entry and a large map cannot fill the local reference table. With
        // keepReferences there is no frame, because popping it would invalidate the references the
        // visitor is meant to keep.
        std::unique_ptr<ScopedLocalFrame> frame;
        if (!keepReferences) {
            frame = std::make_unique<ScopedLocalFrame>(env);
        }
        if ((frame && !frame->ok()) || (!frame && env->EnsureLocalCapacity(kEntryLocalRefs) != JNI_OK)) {
            noteJavaReadFault(env, "no room for local references");
            return;
        }
        // Declared after the frame, so the entry, key and value are released before the frame is
        // popped.
        ScopedLocalRef<jobject> entry(env, env->CallObjectMethod(it.get(), next));
        if (checkJavaException(env, "Iterator.next") || !entry) {
            return;
        }
        ScopedLocalRef<jobject> key(env, env->CallObjectMethod(entry.get(), getKey));
        if (checkJavaException(env, "Map.Entry.getKey")) {
            return;
        }
        ScopedLocalRef<jobject> value(env, env->CallObjectMethod(entry.get(), getValue));
        if (checkJavaException(env, "Map.Entry.getValue")) {
            return;
        }
        // The visitor becomes the owner of both references and has to delete them. In the other
        // branch they are valid only during the call, so a visitor that wants to keep one must
        // make a global reference. Either may be null if the map permits null keys or values.
        if (keepReferences) {
            visitor(context, key.release(), value.release());
        } else {
            visitor(context, key.get(), value.get());
        }
    }
}

}  // namespace ZUFramework
