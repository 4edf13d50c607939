// Stands in for the platform's threads over pthreads. Java-capable threads are attached to the
// Java VM of the process (when one runs) as daemon threads and detached when they end, so the VM
// can shut down while engine threads still exist.
#include <utils/Thread.h>

#include <cstring>
#include <dlfcn.h>
#include <jni.h>
#include <log/log.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Starts detached pthreads and runs Thread objects on them. createThread() packs the start data
// into a heap block, which threadTrampoline() copies and frees on the new thread before it sets
// name and priority, attaches to the VM if asked and calls the entry. Thread::run() passes
// _threadLoop() as that entry; it repeats threadLoop() until that returns false, exit is requested
// or no owner is left. mLock and mThreadExitedCondition connect the loop with callers waiting for
// its end.
constexpr size_t kMaxThreadNameBytes = 15;  // Linux limit, without the terminating zero

// Belongs to the new thread once pthread_create() succeeds; on failure createThread() deletes it.
struct ThreadStart {
    android_thread_func_t entry;
    void* userData;
    char name[kMaxThreadNameBytes + 1];
    int32_t priority;
    bool attachJava;
};

JavaVM* runningJavaVm() {
    using GetCreatedVms = jint (*)(JavaVM**, jsize, jsize*);
    static GetCreatedVms fn = reinterpret_cast<GetCreatedVms>(dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
    // The static keeps a successful first lookup. If that one failed, each call searches again, so
    // a VM library loaded later can still be found.
    GetCreatedVms f = fn ? fn : reinterpret_cast<GetCreatedVms>(dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
    if (!f) return nullptr;
    JavaVM* vm = nullptr;
    jsize count = 0;
    if (f(&vm, 1, &count) != JNI_OK || count < 1) return nullptr;
    return vm;
}

void* threadTrampoline(void* arg) {
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    if (start.name[0] != '\0') pthread_setname_np(pthread_self(), start.name);
    androidSetThreadPriority(0, start.priority);
    // Without a running VM, or if attaching fails, the entry still runs, just unattached.
    JavaVM* vm = start.attachJava ? runningJavaVm() : nullptr;
    bool attached = false;
    if (vm) {
        JNIEnv* env = nullptr;
        JavaVMAttachArgs args{JNI_VERSION_1_6, start.name, nullptr};
        attached = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) == JNI_OK;
    }
    int result = start.entry(start.userData);
    // Detaches only what this function attached, after the entry has finished its Java work.
    if (attached) vm->DetachCurrentThread();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int createThread(android_thread_func_t entry, void* userData, const char* name, int32_t priority, size_t stack,
                 android_thread_id_t* threadId, bool attachJava) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody calls pthread_join() on these threads; Thread waits on its own condition instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack) pthread_attr_setstacksize(&attr, stack);
    auto* start = new ThreadStart{entry, userData, {0}, priority, attachJava};
    // The array starts zeroed and is one byte longer than the copy limit, so a 20-character name
    // keeps its first 15 and stays terminated.
    if (name) strncpy(start->name, name, kMaxThreadNameBytes);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, threadTrampoline, start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete start;
        ALOGE("androidCreateRawThreadEtc failed (entry=%p, res=%d, %s)", reinterpret_cast<void*>(entry), err,
              strerror(err));
        // 0 means failure and 1 success, unlike pthread_create(); Thread::run() tests for 0.
        return 0;
    }
    if (threadId) *threadId = reinterpret_cast<android_thread_id_t>(thread);
    return 1;
}

int javaCreateThreadEtc(android_thread_func_t entry, void* userData, const char* name, int32_t priority, size_t stack,
                        android_thread_id_t* threadId) {
    return createThread(entry, userData, name, priority, stack, threadId, true);
}

// Creator for Java-capable threads. androidSetCreateThreadFunc() replaces it, and passing null
// restores this default.
android_create_thread_fn gCreateThreadFn = javaCreateThreadEtc;

}  // namespace

extern "C" {

int androidCreateRawThreadEtc(android_thread_func_t entry, void* userData, const char* name, int32_t priority,
                              size_t stack, android_thread_id_t* threadId) {
    return createThread(entry, userData, name, priority, stack, threadId, false);
}

int androidCreateThreadEtc(android_thread_func_t entry, void* userData, const char* name, int32_t priority,
                           size_t stack, android_thread_id_t* threadId) {
    return gCreateThreadFn(entry, userData, name, priority, stack, threadId);
}

void androidSetCreateThreadFunc(android_create_thread_fn func) { gCreateThreadFn = func ? func : javaCreateThreadEtc; }

android_thread_id_t androidGetThreadId() { return reinterpret_cast<android_thread_id_t>(pthread_self()); }

int androidSetThreadPriority(pid_t tid, int prio) {
    // Best effort: raising priority needs privileges the process may not have.
    if (setpriority(PRIO_PROCESS, tid, prio) != 0) return -errno;
    return 0;
}

}  // extern "C"

namespace android {

Thread::Thread(bool canCallJava)
    : mCanCallJava(canCallJava), mThread(thread_id_t(-1)), mStatus(OK), mExitPending(false), mRunning(false),
      mTid(-1) {}

Thread::~Thread() {}

status_t Thread::readyToRun() { return OK; }

status_t Thread::run(const char* name, int32_t priority, size_t stack) {
    // Held across thread creation: the new thread blocks on this lock at the start of
    // _threadLoop() until the fields below are set.
    Mutex::Autolock l(mLock);
    // Refuses a second start while the loop runs. Once it has ended, the object can run again
    // because the state is reset here.
    if (mRunning) return INVALID_OPERATION;
    mStatus = OK;
    mExitPending = false;
    mThread = thread_id_t(-1);
    mHoldSelf = this;  // the thread keeps itself alive until it starts looping
    mRunning = true;
    const char* threadName = name ? name : "android:unnamed_thread";
    int res = mCanCallJava ? androidCreateThreadEtc(_threadLoop, this, threadName, priority, stack, &mThread)
                           : androidCreateRawThreadEtc(_threadLoop, this, threadName, priority, stack, &mThread);
    if (res == 0) {
        mStatus = UNKNOWN_ERROR;
        mRunning = false;
        mThread = thread_id_t(-1);
        // Without this the object would hold a reference to itself with no thread to drop it, and
        // would never be freed.
        mHoldSelf.clear();
        return UNKNOWN_ERROR;
    }
    return OK;
}

int Thread::_threadLoop(void* user) {
    Thread* const self = static_cast<Thread*>(user);
    sp<Thread> strong;
    {
        Mutex::Autolock l(self->mLock);
        // Moves the self-reference from the member to this stack, so dropping the local one can
        // free the object.
        strong = self->mHoldSelf;
        self->mHoldSelf.clear();
        self->mTid = static_cast<pid_t>(syscall(SYS_gettid));
        self->mThread = androidGetThreadId();
    }
    wp<Thread> weak(strong);
    bool first = true;
    do {
        bool result;
        if (first) {
            first = false;
            // Runs once, on the new thread. A status other than OK skips threadLoop(), ends the
            // thread and is what join() returns.
            self->mStatus = self->readyToRun();
            result = (self->mStatus == OK);
            // An exit requested before the first turn skips threadLoop(); the check under the lock
            // below then ends the loop.
            if (result && !self->exitPending()) result = self->threadLoop();
        } else {
            result = self->threadLoop();
        }
        {
            Mutex::Autolock l(self->mLock);
            if (!result || self->mExitPending) {
                self->mExitPending = true;
                // Changed under the lock that waiters hold while testing mRunning, so they cannot
                // miss the broadcast. The local strong reference keeps the object alive until the
                // lock is released.
                self->mRunning = false;
                self->mThread = thread_id_t(-1);
                self->mThreadExitedCondition.broadcast();
                break;
            }
        }
        // Between turns the thread holds itself only weakly: it ends once its owners are gone.
        strong.clear();
        // If this fails, the object may already be destroyed, so nothing after it touches self.
        strong = weak.promote();
    } while (strong != nullptr);
    return 0;
}

// Only sets a flag, which the loop reads between turns; a turn in progress runs to its end.
void Thread::requestExit() {
    Mutex::Autolock l(mLock);
    mExitPending = true;
}

status_t Thread::requestExitAndWait() {
    Mutex::Autolock l(mLock);
    // mThread is -1 when no loop runs, so this matches only a call from the loop's own thread,
    // which would wait for itself.
    if (mThread == getThreadId()) {
        ALOGW("Thread (this=%p): don't call waitForExit() from this Thread object's thread. It's a guaranteed "
              "deadlock!",
              this);
        return WOULD_BLOCK;
    }
    mExitPending = true;
    while (mRunning) mThreadExitedCondition.wait(mLock);
    mExitPending = false;
    return mStatus;
}

// Unlike requestExitAndWait(), does not ask the loop to stop: it waits until the loop ends for
// another reason. If nothing runs, it returns the last status at once.
status_t Thread::join() {
    Mutex::Autolock l(mLock);
    if (mThread == getThreadId()) {
        ALOGW("Thread (this=%p): don't call join() from this Thread object's thread. It's a guaranteed deadlock!",
              this);
        return WOULD_BLOCK;
    }
    while (mRunning) mThreadExitedCondition.wait(mLock);
    return mStatus;
}

bool Thread::isRunning() const {
    Mutex::Autolock l(mLock);
    return mRunning;
}

pid_t Thread::getTid() const {
    Mutex::Autolock l(mLock);
    // mTid keeps its old value after the loop ends, so it is reported only while running.
    return mRunning ? mTid : -1;
}

bool Thread::exitPending() const {
    Mutex::Autolock l(mLock);
    return mExitPending;
}

}  // namespace android
