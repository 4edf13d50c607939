// Stands in for the platform's system properties: an in-process store with defaults, an optional
// properties file and run-time overrides.
#include <cutils/properties.h>
#include <platform/PropertyStore.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <mutex>
#include <strings.h>

namespace platform {
namespace {

// Keeps string properties in one process-wide map, filled on first use and guarded by a mutex.
// Loading layers its sources, later ones replacing earlier: built-in defaults, the computed filter
// folder, then the file named by this environment variable. The C++ functions read and change the
// map, and the C getters sit on top of them, turning a missing or empty value into the caller's
// default.
const char* const kPropertiesFileEnv = "CUTLINE_PROPERTIES";

// What the stand-in device reports when nothing overrides it.
const std::pair<const char*, const char*> kDefaults[] = {
    {"ro.hardware.chipname", ""},
    {"ro.soc.model", ""},
    {"ro.product.board", ""},
};

struct Store {
    std::mutex lock;
    std::map<std::string, std::string> values;
    bool loaded = false;
};

// Allocated once and not destroyed, so threads that read properties during process exit still find
// a valid mutex and map.
Store& store() {
    static Store* s = new Store();
    return *s;
}

// Carriage returns count as blanks, so files with CRLF line ends parse the same. All-blank text
// gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The folder of preloaded filter assets: "filters" beside the installed libraries, where the build writes them.
std::string preloadedFilterFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&preloadedFilterFolder), &info) || !info.dli_fname) return "";
    std::string library(info.dli_fname);
    const size_t slash = library.rfind('/');
    // A library at /opt/app/lib/libx.so gives /opt/app/lib/filters; a bare file name gives
    // ./filters.
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/filters";
}

// The caller must hold the store's lock. Clearing first drops run-time overrides, which
// resetProperties() relies on.
void loadLocked(Store& s) {
    s.values.clear();
    for (const auto& [k, v] : kDefaults) s.values[k] = v;
    s.values["ro.cutline.filter.preloaded_dir"] = preloadedFilterFolder();
    if (const char* path = getenv(kPropertiesFileEnv)) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            size_t hash = line.find('#');
            // Cuts from the first '#', even inside a value: "a = b # c" stores "b" under "a".
            if (hash != std::string::npos) line.resize(hash);
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = trim(line.substr(0, eq));
            // Only the first '=' splits the line, so a value may contain more of them. A repeated
            // key keeps its last value.
            if (!key.empty()) s.values[key] = trim(line.substr(eq + 1));
        }
    }
    s.loaded = true;
}

}  // namespace

std::optional<std::string> getProperty(const std::string& key) {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.lock);
    if (!s.loaded) loadLocked(s);
    auto it = s.values.find(key);
    if (it == s.values.end()) return std::nullopt;
    return it->second;
}

void setProperty(const std::string& key, const std::string& value) {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.lock);
    if (!s.loaded) loadLocked(s);
    s.values[key] = value;
}

// Removes a default too; it returns only with resetProperties().
void clearProperty(const std::string& key) {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.lock);
    if (!s.loaded) loadLocked(s);
    s.values.erase(key);
}

void resetProperties() {
    Store& s = store();
    std::lock_guard<std::mutex> l(s.lock);
    loadLocked(s);
}

// Remembers whether the key was absent, so the destructor can erase it again instead of leaving an
// empty value. Nested scopes on one key must end in reverse order.
ScopedProperty::ScopedProperty(std::string key, const std::string& value) : mKey(std::move(key)) {
    mOld = getProperty(mKey);
    setProperty(mKey, value);
}

ScopedProperty::~ScopedProperty() {
    if (mOld) setProperty(mKey, *mOld);
    else clearProperty(mKey);
}

}  // namespace platform

extern "C" {

int property_get(const char* key, char* value, const char* default_value) {
    std::optional<std::string> v = key ? platform::getProperty(key) : std::nullopt;
    const char* src = v && !v->empty() ? v->c_str() : (default_value ? default_value : "");
    // Cuts long values, defaults included, to leave room for the terminating zero; the result is
    // the length after cutting.
    size_t len = strnlen(src, PROPERTY_VALUE_MAX - 1);
    memcpy(value, src, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

int8_t property_get_bool(const char* key, int8_t default_value) {
    std::optional<std::string> v = key ? platform::getProperty(key) : std::nullopt;
    if (!v || v->empty()) return default_value;
    const char* s = v->c_str();
    if (!strcmp(s, "1") || !strcasecmp(s, "y") || !strcasecmp(s, "yes") || !strcasecmp(s, "on") ||
        !strcasecmp(s, "true")) {
        return 1;
    }
    if (!strcmp(s, "0") || !strcasecmp(s, "n") || !strcasecmp(s, "no") || !strcasecmp(s, "off") ||
        !strcasecmp(s, "false")) {
        return 0;
    }
    return default_value;
}

int64_t property_get_int64(const char* key, int64_t default_value) {
    std::optional<std::string> v = key ? platform::getProperty(key) : std::nullopt;
    if (!v || v->empty()) return default_value;
    char* end = nullptr;
    errno = 0;
    long long r = strtoll(v->c_str(), &end, 0);
    // Base 0 accepts prefixes: "0x10" gives 16 and "010" gives 8. Overflow, no digits or trailing
    // text such as "12ms" gives the default.
    if (errno != 0 || end == v->c_str() || *end != '\0') return default_value;
    return r;
}

int32_t property_get_int32(const char* key, int32_t default_value) {
    int64_t r = property_get_int64(key, default_value);
    // 3000000000 parses as 64 bits but exceeds INT32_MAX, so the default is returned rather than a
    // wrapped number.
    if (r < INT32_MIN || r > INT32_MAX) return default_value;
    return static_cast<int32_t>(r);
}

int property_set(const char* key, const char* value) {
    if (!key) return -1;
    platform::setProperty(key, value ? value : "");
    return 0;
}

}  // extern "C"

extern "C" int __system_property_get(const char* name, char* value) { return property_get(name, value, ""); }
