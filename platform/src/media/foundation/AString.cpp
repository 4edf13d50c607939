// Stands in for the platform media framework's string class; a thin layer over std::string.
#include <media/stagefright/foundation/AString.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <strings.h>

namespace android {

namespace {
// Formats one value through a fixed buffer. snprintf returns the length the full text would have,
// not what it wrote, so the count is capped at 63: a double of 1e100 needs 108 characters with %f
// and only the first 63 are appended.
template <typename T>
void appendFormatted(std::string& s, const char* format, T x) {
    char buf[64];
    int n = snprintf(buf, sizeof(buf), format, x);
    if (n > 0) s.append(buf, std::min(static_cast<size_t>(n), sizeof(buf) - 1));
}
}  // namespace

// Moves b past leading and e before trailing white space; "  ab " gives b = 2, e = 4 and keeps 2
// characters. Stopping e at b makes an all-blank string empty.
void AString::trim() {
    size_t b = 0;
    while (b < mStr.size() && isspace(static_cast<unsigned char>(mStr[b]))) ++b;
    size_t e = mStr.size();
    while (e > b && isspace(static_cast<unsigned char>(mStr[e - 1]))) --e;
    mStr = mStr.substr(b, e - b);
}

void AString::append(int x) { appendFormatted(mStr, "%d", x); }
void AString::append(unsigned x) { appendFormatted(mStr, "%u", x); }
void AString::append(long x) { appendFormatted(mStr, "%ld", x); }
void AString::append(unsigned long x) { appendFormatted(mStr, "%lu", x); }
void AString::append(long long x) { appendFormatted(mStr, "%lld", x); }
void AString::append(unsigned long long x) { appendFormatted(mStr, "%llu", x); }
void AString::append(float x) { appendFormatted(mStr, "%f", static_cast<double>(x)); }
void AString::append(double x) { appendFormatted(mStr, "%f", x); }
void AString::append(void* x) { appendFormatted(mStr, "%p", x); }

// A start equal to the size is allowed, and there only an empty substring is found.
ssize_t AString::find(const char* substring, size_t start) const {
    if (!substring || start > mStr.size()) return -1;
    size_t pos = mStr.find(substring, start);
    return pos == std::string::npos ? -1 : static_cast<ssize_t>(pos);
}

size_t AString::hash() const { return std::hash<std::string>()(mStr); }

int AString::compareIgnoreCase(const AString& other) const { return strcasecmp(c_str(), other.c_str()); }

// A string shorter than the prefix compares unequal; an empty prefix matches.
bool AString::startsWith(const char* prefix) const {
    return prefix && mStr.compare(0, strlen(prefix), prefix) == 0;
}

bool AString::endsWith(const char* suffix) const {
    if (!suffix) return false;
    size_t n = strlen(suffix);
    // The length test comes first because the unsigned subtraction would wrap for a suffix longer
    // than the string.
    return n <= mStr.size() && mStr.compare(mStr.size() - n, n, suffix) == 0;
}

bool AString::startsWithIgnoreCase(const char* prefix) const {
    return prefix && strncasecmp(mStr.c_str(), prefix, strlen(prefix)) == 0;
}

bool AString::endsWithIgnoreCase(const char* suffix) const {
    if (!suffix) return false;
    size_t n = strlen(suffix);
    return n <= mStr.size() && strcasecmp(mStr.c_str() + mStr.size() - n, suffix) == 0;
}

// The :: picks the C function, which this member's name would otherwise hide.
void AString::tolower() {
    for (char& c : mStr) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
}

// Formats twice: once to measure, once to write. The first pass uses up its argument list, hence
// the va_copy. For 5 characters the string grows to 6 to hold the NUL, then shrinks to 5. A failed
// or empty format gives an empty string.
AString AStringPrintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(out.data(), out.size(), format, ap);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    return AString(out);
}

}  // namespace android
