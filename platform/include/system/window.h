// The platform's native window: the C interface of a buffer producer (Surface implements it) and the
// native_window_* helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cutils/native_handle.h>
#include <system/graphics.h>

struct ANativeWindowBuffer {
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels
    int format = 0;
    uint64_t usage = 0;
    buffer_handle_t handle = nullptr;
};

struct ANativeWindow {
    int (*dequeueBuffer)(ANativeWindow* window, ANativeWindowBuffer** buffer, int* fenceFd) = nullptr;
    int (*queueBuffer)(ANativeWindow* window, ANativeWindowBuffer* buffer, int fenceFd) = nullptr;
    int (*cancelBuffer)(ANativeWindow* window, ANativeWindowBuffer* buffer, int fenceFd) = nullptr;
    int (*query)(const ANativeWindow* window, int what, int* value) = nullptr;
    void (*incRef)(ANativeWindow* window) = nullptr;
    void (*decRef)(ANativeWindow* window) = nullptr;
    // One of the NATIVE_WINDOW_* operations below with its arguments; 0 or a negative error.
    int (*perform)(ANativeWindow* window, int operation, ...) = nullptr;
};

// Operations of perform.
enum {
    NATIVE_WINDOW_SET_USAGE = 0,               // uint64_t usage
    NATIVE_WINDOW_SET_BUFFERS_TIMESTAMP = 7,   // int64_t nanoseconds
    NATIVE_WINDOW_SET_BUFFERS_DIMENSIONS = 8,  // int width, int height
    NATIVE_WINDOW_SET_BUFFERS_FORMAT = 9,      // int format
    NATIVE_WINDOW_API_CONNECT = 13,            // int api
    NATIVE_WINDOW_API_DISCONNECT = 14,         // int api
    NATIVE_WINDOW_SET_BUFFERS_DATASPACE = 19,  // android_dataspace
};

enum {
    NATIVE_WINDOW_WIDTH = 0,
    NATIVE_WINDOW_HEIGHT = 1,
    NATIVE_WINDOW_FORMAT = 2,
    NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS = 3,
    NATIVE_WINDOW_QUEUES_TO_WINDOW_COMPOSER = 4,
    NATIVE_WINDOW_CONCRETE_TYPE = 5,
    NATIVE_WINDOW_DEFAULT_WIDTH = 6,
    NATIVE_WINDOW_DEFAULT_HEIGHT = 7,
    NATIVE_WINDOW_TRANSFORM_HINT = 8,
    NATIVE_WINDOW_CONSUMER_RUNNING_BEHIND = 9,
    NATIVE_WINDOW_CONSUMER_USAGE_BITS = 10,
    NATIVE_WINDOW_DATASPACE = 20,  // the dataspace buffers are queued with
};

enum {
    NATIVE_WINDOW_API_EGL = 1,
    NATIVE_WINDOW_API_CPU = 2,
    NATIVE_WINDOW_API_MEDIA = 3,
    NATIVE_WINDOW_API_CAMERA = 4,
};

enum {
    NATIVE_WINDOW_SCALING_MODE_FREEZE = 0,
    NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW = 1,
    NATIVE_WINDOW_SCALING_MODE_SCALE_CROP = 2,
};

// Each returns 0 or a negative error; the window must be a Surface.
int native_window_api_connect(ANativeWindow* window, int api);
int native_window_api_disconnect(ANativeWindow* window, int api);
int native_window_set_buffers_dimensions(ANativeWindow* window, int w, int h);
int native_window_set_buffers_format(ANativeWindow* window, int format);
int native_window_set_buffer_count(ANativeWindow* window, size_t bufferCount);
int native_window_set_usage(ANativeWindow* window, uint64_t usage);
int native_window_set_scaling_mode(ANativeWindow* window, int mode);
int native_window_set_buffers_data_space(ANativeWindow* window, android_dataspace dataSpace);
int native_window_set_buffers_timestamp(ANativeWindow* window, int64_t timestamp);
