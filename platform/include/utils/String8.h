// The platform's 8-bit string, over std::string.
#pragma once

#include <cstddef>
#include <string>

namespace android {

// Holds a byte string in a std::string and hands it out as a C string; sizes count bytes, not
// characters. A null pointer alone becomes an empty string, and append() ignores it.
class String8 {
public:
    String8() = default;
    String8(const char* s) : mStr(s ? s : "") {}  // NOLINT: implicit, as callers pass literals
    // There is no null check here: s must offer n readable bytes, and zero bytes among them are
    // kept.
    String8(const char* s, size_t n) : mStr(s, n) {}
    const char* c_str() const { return mStr.c_str(); }
    const char* string() const { return mStr.c_str(); }
    size_t size() const { return mStr.size(); }
    size_t length() const { return mStr.size(); }
    bool isEmpty() const { return mStr.empty(); }
    void setTo(const char* s) { mStr = s ? s : ""; }
    void append(const char* s) { if (s) mStr += s; }
    bool operator==(const String8& o) const { return mStr == o.mStr; }
    bool operator!=(const String8& o) const { return mStr != o.mStr; }
    bool operator<(const String8& o) const { return mStr < o.mStr; }

private:
    std::string mStr;
};

}  // namespace android
