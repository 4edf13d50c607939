// Reading Java objects on the thread of a JNI call, with the faults of the input collected per call.
//
// Java input that cannot be read as the engine expects it (a missing field or method, a null where an object
// is required, a value of the wrong class, an exception thrown by a Java method, an array shorter than the
// values read from it, a kind outside its table, a list over its bound) is a fault: the reader clears any
// pending Java exception at once, records the fault in the thread's current JavaReadScope, yields the zero
// value and the caller goes on. The JNI entry that opened the scope then refuses the request with one log line.
// No JNI call is ever made with an exception pending.
#pragma once

#include <jni.h>

#include <string>
#include <type_traits>

#include "Jni/JniRefs.h"

namespace ZUFramework {

// The faults of one JNI call's reading. Scopes nest: only the outermost one on a thread collects; inner ones
// see the same record.
class JavaReadScope {
public:
    JavaReadScope();
    ~JavaReadScope();
    JavaReadScope(const JavaReadScope&) = delete;
    JavaReadScope& operator=(const JavaReadScope&) = delete;

    bool failed() const;
    // The first fault, for the refusal log.
    std::string reason() const;
    // When the read failed, logs "[ZU Framework] <function> refused: <reason>" at error priority under the tag and
    // returns true.
    bool refuse(const char* tag, const char* function) const;

private:
    bool mOutermost;
};

// Records a fault of the current read, clearing a pending Java exception. Without a scope the fault is logged at
// once at error priority.
void noteJavaReadFault(JNIEnv* env, const std::string& reason);
// True when the current thread's read has recorded a fault; false without a scope.
bool javaReadFailed();
// When a Java exception is pending: clears it, records a fault naming `what` and returns true.
bool checkJavaException(JNIEnv* env, const char* what);

// A field by name and JNI signature; the member of the signature's first character is set, the rest is zero.
// All zero when the field cannot be read (a fault). `exceptionFlag`, when given, receives whether the read failed.
jvalue readJavaField(JNIEnv* env, jboolean* exceptionFlag, jobject object, const char* name, const char* signature);

jint readIntField(JNIEnv* env, jobject object, const char* name);
jlong readLongField(JNIEnv* env, jobject object, const char* name);
jfloat readFloatField(JNIEnv* env, jobject object, const char* name);
bool readBoolField(JNIEnv* env, jobject object, const char* name);
ScopedLocalRef<jobject> readObjectField(JNIEnv* env, jobject object, const char* name, const char* signature);
// The text of a String field; false, with the text untouched, when the field holds null or cannot be read.
bool readStringField(JNIEnv* env, jobject object, const char* name, std::string* text);
// The ordinal of an enum field; -1 when it holds null (no fault) or cannot be read (a fault).
int readEnumField(JNIEnv* env, jobject object, const char* name, const char* signature);

// The modified UTF-8 bytes of a Java string, up to the first NUL; empty (a fault) for null or a non-string.
std::string readString(JNIEnv* env, jobject string);
// The ordinal of a Java enum value; -1 (a fault) for null or a non-enum.
int readEnum(JNIEnv* env, jobject value);

// A method of the object's own class, called with no arguments; zero or null (a fault) when the object is null,
// the method is missing or it throws.
jint callIntMethod(JNIEnv* env, jobject object, const char* name);
jfloat callFloatMethod(JNIEnv* env, jobject object, const char* name);
ScopedLocalRef<jobject> callObjectMethod(JNIEnv* env, jobject object, const char* name, const char* signature);

// Values of boxed numbers; zero (a fault) for null or an object of another class.
jint unboxInt(JNIEnv* env, jobject boxed);
jfloat unboxFloat(JNIEnv* env, jobject boxed);
jlong unboxLong(JNIEnv* env, jobject boxed);

// Copies up to `capacity` floats of the array into `values` and returns the array's length; -1 (a fault) for a
// null array or a failed copy.
jsize readFloats(JNIEnv* env, jobject array, float* values, jsize capacity);

// Size of a java.util.List; -1 (a fault) when it cannot be taken.
jint listSize(JNIEnv* env, jobject list);
// Element i of a java.util.List (may be null); null with a fault when the call fails.
ScopedLocalRef<jobject> listGet(JNIEnv* env, jobject list, jint index);

// Calls fn(index, element) for each element of a Java list in order, each inside a local reference frame of
// its own; stops at the first fault. Returns the list's size (-1 when it cannot be walked).
template <typename F>
jint forEachListElement(JNIEnv* env, jobject list, F&& fn) {
    const jint size = listSize(env, list);
    for (jint i = 0; i < size && !javaReadFailed(); ++i) {
        ScopedLocalFrame frame(env);
        if (!frame.ok()) {
            noteJavaReadFault(env, "no room for local references");
            break;
        }
        ScopedLocalRef<jobject> element = listGet(env, list, i);
        if (javaReadFailed()) {
            break;
        }
        fn(i, element.get());
    }
    return size;
}

// Calls fn(key, value) for each entry of a java.util.Map in iteration order, each inside a local reference
// frame of its own; stops at the first fault. A null map has no entries.
template <typename F>
void forEachMapEntry(JNIEnv* env, jobject map, F&& fn);

// The walk behind forEachMapEntry: the callback as a plain function with a context pointer. With
// keepReferences the visitor receives the key and value references to own (no frame is used); otherwise they are
// freed after the visit.
using MapEntryVisitor = void (*)(void* context, jobject key, jobject value);
void walkJavaMap(JNIEnv* env, jobject map, MapEntryVisitor visitor, void* context, bool keepReferences = false);

template <typename F>
void forEachMapEntry(JNIEnv* env, jobject map, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    walkJavaMap(
            env, map, [](void* context, jobject key, jobject value) { (*static_cast<Fn*>(context))(key, value); }, &fn);
}

}  // namespace ZUFramework
