// The property store behind property_get: built-in defaults, then the file named by the
// CUTLINE_PROPERTIES environment variable (lines "key=value", '#' starts a comment), then
// values set at run time. Tests override values through this interface.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> getProperty(const std::string& key);
void setProperty(const std::string& key, const std::string& value);
void clearProperty(const std::string& key);
// Drops run-time values and reloads the defaults and the properties file.
void resetProperties();

// Sets a property for the life of the object and restores the former state afterwards.
class ScopedProperty {
public:
    ScopedProperty(std::string key, const std::string& value);
    ~ScopedProperty();
    ScopedProperty(const ScopedProperty&) = delete;
    ScopedProperty& operator=(const ScopedProperty&) = delete;

private:
    std::string mKey;
    std::optional<std::string> mOld;
};

}  // namespace platform
