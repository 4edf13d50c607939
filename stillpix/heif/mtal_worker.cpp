// Worker threads of the codec kits (see heif/mtal.h). A worker sleeps on its condition variable while idle; the same
// condition variable wakes the worker for a task and the joiner when the task is done.
#include "heif/mtal.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Runs one task at a time on a dedicated thread per worker and hands back its int result. The
// state field carries the control flow: run() sets it to posted, bridge() calls the task and sets
// it back to idle, and join() waits for that. The order the code needs is create, then run and
// join in pairs, then delete. The exported functions are thin wrappers over these shared helpers.
enum : int { kPosted = 0, kIdle = 1, kStop = 2 };

struct Worker {
    int id;
    pthread_t thread;
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int state;
    MTAL_TASK task;
    void* argument;
    int result;
};

void* bridge(void* p) {
    Worker* w = static_cast<Worker*>(p);
    for (;;) {
        pthread_mutex_lock(&w->mutex);
        while (w->state == kIdle) pthread_cond_wait(&w->cond, &w->mutex);
        // The state is copied under the lock and the task runs without it, so a joiner can take
        // the mutex and sleep meanwhile.
        const int state = w->state;
        pthread_mutex_unlock(&w->mutex);
        if (state == kStop) return nullptr;
        const int result = w->task(w->argument);
        pthread_mutex_lock(&w->mutex);
        // Stored before the state turns idle, under one lock, so a joiner that sees idle reads the
        // result of this task.
        w->result = result;
        w->state = kIdle;
        pthread_cond_broadcast(&w->cond);
        pthread_mutex_unlock(&w->mutex);
    }
}

// A failing step undoes the earlier ones in reverse order and gives null.
void* create(int id, const char* source, void* (*body)(void*)) {
    Worker* w = static_cast<Worker*>(calloc(1, sizeof(Worker)));
    if (w == nullptr) {
        printf("[%s:%d] assert failed! (ctx != ((void*)0))\n", source, __LINE__);
        return nullptr;
    }
    w->id = id;
    // calloc leaves 0, which is kPosted; without this line the new thread would call a null task.
    w->state = kIdle;
    int ret = pthread_cond_init(&w->cond, nullptr);
    if (ret != 0) {
        printf("[%s:%d] assert failed! (ret == 0)\n", source, __LINE__);
        free(w);
        return nullptr;
    }
    ret = pthread_mutex_init(&w->mutex, nullptr);
    if (ret != 0) {
        printf("[%s:%d] assert failed! (ret == 0)\n", source, __LINE__);
        pthread_cond_destroy(&w->cond);
        free(w);
        return nullptr;
    }
    pthread_attr_t attr;
    ret = pthread_attr_init(&attr);
    if (ret == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
        ret = pthread_create(&w->thread, &attr, body, w);
        pthread_attr_destroy(&attr);
    }
    if (ret != 0) {
        printf("[%s:%d] assert failed! (ret == 0)\n", source, __LINE__);
        pthread_mutex_destroy(&w->mutex);
        pthread_cond_destroy(&w->cond);
        free(w);
        return nullptr;
    }
    return w;
}

// Post to an idle worker: the three fields are written before the lock is taken, and the worker
// reads task and argument once it has seen kPosted.
int run(void* p, MTAL_TASK task, void* argument) {
    Worker* w = static_cast<Worker*>(p);
    w->result = 0;
    w->task = task;
    w->argument = argument;
    pthread_mutex_lock(&w->mutex);
    w->state = kPosted;
    pthread_cond_broadcast(&w->cond);
    pthread_mutex_unlock(&w->mutex);
    return 0;
}

// Returns at once when the worker is idle, with the last result, or 0 if no task has run.
int join(void* p, int* result) {
    Worker* w = static_cast<Worker*>(p);
    pthread_mutex_lock(&w->mutex);
    while (w->state == kPosted) pthread_cond_wait(&w->cond, &w->mutex);
    if (result != nullptr) *result = w->result;
    pthread_mutex_unlock(&w->mutex);
    return 0;
}

void destroy(void* p) {
    Worker* w = static_cast<Worker*>(p);
    if (w == nullptr) return;
    pthread_mutex_lock(&w->mutex);
    w->state = kStop;
    pthread_cond_broadcast(&w->cond);
    pthread_mutex_unlock(&w->mutex);
    // The thread must have ended before the condition variable and mutex it uses are destroyed.
    pthread_join(w->thread, nullptr);
    pthread_cond_destroy(&w->cond);
    pthread_mutex_destroy(&w->mutex);
    free(w);
}

}  // namespace

extern "C" {

void* qemn_mtal_create(int index) { return create(index, "qemn_mtal.c", bridge); }
int qemn_mtal_run(void* worker, MTAL_TASK task, void* argument) { return run(worker, task, argument); }
int qemn_mtal_join(void* worker, int* result) { return join(worker, result); }
void qemn_mtal_delete(void* worker) { destroy(worker); }

void* _wobz_mtask_bridge(void* worker) { return bridge(worker); }
void* wobz_mtal_create(PLOV_MTAL*, int id) { return create(id, "wobz_mtal.h", _wobz_mtask_bridge); }
int wobz_mtal_run(void* worker, MTAL_TASK task, void* argument) { return run(worker, task, argument); }
int wobz_mtal_join(void* worker, int* result) { return join(worker, result); }
void wobz_mtal_delete(void* worker) { destroy(worker); }

}  // extern "C"
