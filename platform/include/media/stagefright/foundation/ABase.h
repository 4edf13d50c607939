// Small helpers of the platform's media foundation headers.
#pragma once

#include <cstddef>

#define DISALLOW_EVIL_CONSTRUCTORS(name) \
    name(const name&) = delete;          \
    name& operator=(const name&) = delete

#ifndef NELEM
#define NELEM(x) (sizeof(x) / sizeof((x)[0]))
#endif
