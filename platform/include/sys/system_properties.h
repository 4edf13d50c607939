// NDK form of the system properties.
#pragma once

#include <cutils/properties.h>

#define PROP_VALUE_MAX PROPERTY_VALUE_MAX

#ifdef __cplusplus
extern "C" {
#endif
// Copies the value into `value` (PROP_VALUE_MAX bytes); returns its length, 0 when unset.
int __system_property_get(const char* name, char* value);
#ifdef __cplusplus
}
#endif
