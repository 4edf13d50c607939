// Thread ids, priorities and the thread-creation hook of the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Defines the thread handle, entry function, priorities and C-linkage creation calls, then mirrors
// them in namespace android for C++ callers. createThreadEtc() passes its arguments to
// androidCreateThreadEtc(), which goes through the replaceable hook, while
// androidCreateRawThreadEtc() stays clear of the Java VM. Two kinds of id are in play: creation
// reports an opaque android_thread_id_t, but androidSetThreadPriority() takes a pid_t.
typedef void* android_thread_id_t;
typedef int (*android_thread_func_t)(void*);

// These are Linux nice values, so a lower number is more urgent: AUDIO at -16 runs ahead of
// DISPLAY at -4.
enum {
    ANDROID_PRIORITY_LOWEST = 19,
    ANDROID_PRIORITY_BACKGROUND = 10,
    ANDROID_PRIORITY_NORMAL = 0,
    ANDROID_PRIORITY_FOREGROUND = -2,
    ANDROID_PRIORITY_DISPLAY = -4,
    ANDROID_PRIORITY_URGENT_DISPLAY = -8,
    ANDROID_PRIORITY_AUDIO = -16,
    ANDROID_PRIORITY_URGENT_AUDIO = -19,
    ANDROID_PRIORITY_HIGHEST = -20,
    ANDROID_PRIORITY_DEFAULT = ANDROID_PRIORITY_NORMAL,
    // This and the next value are steps to add to a level, not levels: DISPLAY plus MORE_FAVORABLE
    // is -4 - 1 = -5, slightly more urgent.
    ANDROID_PRIORITY_MORE_FAVORABLE = -1,
    ANDROID_PRIORITY_LESS_FAVORABLE = +1,
};

#ifdef __cplusplus
extern "C" {
#endif

// Has the same parameters as androidCreateThreadEtc(), so a hook receives that call's arguments
// unchanged. threadId is an output.
typedef int (*android_create_thread_fn)(android_thread_func_t entryFunction, void* userData,
                                        const char* threadName, int32_t threadPriority, size_t threadStackSize,
                                        android_thread_id_t* threadId);

// Creates a detached thread that never touches the Java VM.
int androidCreateRawThreadEtc(android_thread_func_t entryFunction, void* userData, const char* threadName,
                              int32_t threadPriority, size_t threadStackSize, android_thread_id_t* threadId);
// Creates a Java-capable thread through the installed hook (by default attached to the running Java VM,
// if any, as a daemon thread, and detached when it ends).
int androidCreateThreadEtc(android_thread_func_t entryFunction, void* userData, const char* threadName,
                           int32_t threadPriority, size_t threadStackSize, android_thread_id_t* threadId);
// The hook is shared by the whole process, so install it before creating the threads that need it.
void androidSetCreateThreadFunc(android_create_thread_fn func);
android_thread_id_t androidGetThreadId();
int androidSetThreadPriority(pid_t tid, int prio);

#ifdef __cplusplus
}
#endif

namespace android {

typedef android_thread_id_t thread_id_t;
typedef android_thread_func_t thread_func_t;

// Defined from the C constants so that the two sets cannot drift apart.
enum {
    PRIORITY_LOWEST = ANDROID_PRIORITY_LOWEST,
    PRIORITY_BACKGROUND = ANDROID_PRIORITY_BACKGROUND,
    PRIORITY_NORMAL = ANDROID_PRIORITY_NORMAL,
    PRIORITY_FOREGROUND = ANDROID_PRIORITY_FOREGROUND,
    PRIORITY_DISPLAY = ANDROID_PRIORITY_DISPLAY,
    PRIORITY_URGENT_DISPLAY = ANDROID_PRIORITY_URGENT_DISPLAY,
    PRIORITY_AUDIO = ANDROID_PRIORITY_AUDIO,
    PRIORITY_URGENT_AUDIO = ANDROID_PRIORITY_URGENT_AUDIO,
    PRIORITY_HIGHEST = ANDROID_PRIORITY_HIGHEST,
    PRIORITY_DEFAULT = ANDROID_PRIORITY_DEFAULT,
    PRIORITY_MORE_FAVORABLE = ANDROID_PRIORITY_MORE_FAVORABLE,
    PRIORITY_LESS_FAVORABLE = ANDROID_PRIORITY_LESS_FAVORABLE,
};

inline bool createThreadEtc(thread_func_t entryFunction, void* userData, const char* threadName = "android:unnamed_thread",
                            int32_t threadPriority = PRIORITY_DEFAULT, size_t threadStackSize = 0,
                            thread_id_t* threadId = nullptr) {
    // Non-zero means success here, the reverse of status_t, where 0 is success.
    return androidCreateThreadEtc(entryFunction, userData, threadName, threadPriority, threadStackSize, threadId) ? true
                                                                                                                  : false;
}

inline thread_id_t getThreadId() { return androidGetThreadId(); }

}  // namespace android
