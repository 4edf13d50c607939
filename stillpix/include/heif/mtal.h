// Worker threads of the codec kits: one worker is one thread that runs one posted task at a time.
// `qemn_mtal_*` serves the HEIF tile decoder, `wobz_mtal_*` the lorq codec; both behave alike.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*MTAL_TASK)(void* argument);
typedef struct PLOV_MTAL PLOV_MTAL;

// A started worker, or null (the failed step is printed).
void* qemn_mtal_create(int index);
// Posts the task; returns 0.
int qemn_mtal_run(void* worker, MTAL_TASK task, void* argument);
// Waits until the posted task has run; its result in *result. Returns 0.
int qemn_mtal_join(void* worker, int* result);
// Stops the worker's thread and frees it.
void qemn_mtal_delete(void* worker);

void* wobz_mtal_create(PLOV_MTAL* unused, int id);
int wobz_mtal_run(void* worker, MTAL_TASK task, void* argument);
int wobz_mtal_join(void* worker, int* result);
void wobz_mtal_delete(void* worker);
void* _wobz_mtask_bridge(void* worker);

#ifdef __cplusplus
}
#endif
