/*
 * Checks property reads against a store filled by scoped overrides or by a file named in an
 * environment variable. The store outlives a single test, so the first and last tests reset it
 * before relying on what it holds. The last one resets it again once the variable is gone, so that
 * the file's values do not reach other tests.
 */
#include <cutils/properties.h>
#include <platform/PropertyStore.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace properties_test {

namespace {

TEST(Properties, ValuesDefaultsAndTypedReads) {
    platform::resetProperties();
    char value[PROPERTY_VALUE_MAX];
    // The result is the length of the text copied, default included: 8 for "fallback".
    EXPECT_EQ(property_get("test.absent", value, "fallback"), 8);
    EXPECT_STREQ(value, "fallback");
    {
        platform::ScopedProperty p("test.value", "SM8650");
        EXPECT_EQ(property_get("test.value", value, nullptr), 6);
        EXPECT_STREQ(value, "SM8650");
    }
    // The override ended with its scope, so the empty default is used.
    EXPECT_EQ(property_get("test.value", value, ""), 0);

    struct Case { const char* text; int8_t boolean; int32_t number; };
    // Text that does not parse gives the caller's default, -1 or -7. "35" is a number but no
    // boolean, and "0x10" is read as hexadecimal 16.
    const Case cases[] = {{"true", 1, -7}, {"off", 0, -7}, {"35", -1, 35}, {"0x10", -1, 16}, {"junk", -1, -7}};
    for (const Case& c : cases) {
        platform::ScopedProperty p("test.typed", c.text);
        EXPECT_EQ(property_get_bool("test.typed", -1), c.boolean) << c.text;
        EXPECT_EQ(property_get_int32("test.typed", -7), c.number) << c.text;
    }
}

TEST(Properties, LongValuesAreCutToTheValueLimit) {
    platform::ScopedProperty p("test.long", std::string(200, 'x'));
    char value[PROPERTY_VALUE_MAX];
    // One byte of the buffer is kept for the terminator.
    EXPECT_EQ(property_get("test.long", value, ""), PROPERTY_VALUE_MAX - 1);
}

TEST(Properties, FileNamedByEnvironmentIsRead) {
    std::string path = testsupport::tempDir() + "/device.properties";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // reset below.
    std::ofstream(path) << "# device\nro.product.first_api_level = 34\nro.product.board=kalama # board\n";
    setenv("CUTLINE_PROPERTIES", path.c_str(), 1);
    platform::resetProperties();
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get_int32("ro.product.first_api_level", 0), 34);
    property_get("ro.product.board", value, "");
    EXPECT_STREQ(value, "kalama");
    unsetenv("CUTLINE_PROPERTIES");
    platform::resetProperties();
    EXPECT_EQ(property_get_int32("ro.product.first_api_level", 0), 0);
}

}  // namespace

}  // namespace properties_test
