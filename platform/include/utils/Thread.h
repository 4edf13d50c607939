// Platform thread class: a named thread that calls threadLoop() until it returns false or an exit
// is requested. Threads made with canCallJava are attached to the running Java VM for their life.
#pragma once

#include <utils/Condition.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/ThreadDefs.h>

namespace android {

class Thread : virtual public RefBase {
public:
    explicit Thread(bool canCallJava = true);
    virtual ~Thread();

    // Starts the thread; INVALID_OPERATION when it already runs, UNKNOWN_ERROR when it cannot be made.
    virtual status_t run(const char* name, int32_t priority = PRIORITY_DEFAULT, size_t stack = 0);
    // Asks the thread to end after the current threadLoop() call; does not wait.
    virtual void requestExit();
    // Called once on the new thread before the first threadLoop(); a non-zero result ends the thread.
    virtual status_t readyToRun();
    // Asks the thread to exit and waits for it; WOULD_BLOCK when called on the thread itself.
    status_t requestExitAndWait();
    // Waits until the thread has ended; WOULD_BLOCK when called on the thread itself.
    status_t join();
    bool isRunning() const;
    pid_t getTid() const;

protected:
    bool exitPending() const;

private:
    virtual bool threadLoop() = 0;

    Thread& operator=(const Thread&) = delete;
    static int _threadLoop(void* user);

    const bool mCanCallJava;
    thread_id_t mThread;
    mutable Mutex mLock;
    Condition mThreadExitedCondition;
    status_t mStatus;
    volatile bool mExitPending;
    volatile bool mRunning;
    sp<Thread> mHoldSelf;
    pid_t mTid;
};

}  // namespace android
