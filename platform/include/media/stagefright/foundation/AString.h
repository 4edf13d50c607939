// The platform media framework's string class, over std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace android {

// Holds its text in one std::string and forwards nearly all inline calls to it, so sizes are byte
// counts and embedded zero bytes survive the calls that take a length. Construction, setTo and
// append from a bare C string accept null as empty text; the setTo, append and insert forms taking
// a pointer with a size hand the pointer straight on, so it must point to that many bytes.
// Positions follow std::string's rules: an offset may equal the size but not exceed it.
class AString {
public:
    AString() = default;
    AString(const char* s) : mStr(s ? s : "") {}  // NOLINT: implicit, as callers pass literals
    AString(const char* s, size_t size) : mStr(s ? std::string(s, size) : std::string()) {}
    AString(const std::string& s) : mStr(s) {}  // NOLINT
    // n is cut to what is left: offset 2 and n 10 on "abcdef" give "cdef".
    AString(const AString& from, size_t offset, size_t n) : mStr(from.mStr, offset, n) {}

    void setTo(const char* s) { mStr = s ? s : ""; }
    void setTo(const char* s, size_t size) { mStr.assign(s, size); }
    void setTo(const AString& from, size_t offset, size_t n) { mStr.assign(from.mStr, offset, n); }

    size_t size() const { return mStr.size(); }
    size_t length() const { return mStr.size(); }
    // The pointer holds only until the string is next modified or destroyed.
    const char* c_str() const { return mStr.c_str(); }
    bool empty() const { return mStr.empty(); }
    const std::string& str() const { return mStr; }

    void clear() { mStr.clear(); }
    void trim();
    void erase(size_t start, size_t n) { mStr.erase(start, n); }

    // Overloads choose by type: append('7') adds that character, while append(7) takes the int
    // form.
    void append(char c) { mStr.push_back(c); }
    void append(const char* s) { if (s) mStr.append(s); }
    void append(const char* s, size_t size) { mStr.append(s, size); }
    void append(const AString& from) { mStr.append(from.mStr); }
    void append(const AString& from, size_t offset, size_t n) { mStr.append(from.mStr, offset, n); }
    void append(int x);
    void append(unsigned x);
    // With the long forms present, a long argument matches exactly; without them the call would be
    // ambiguous among the other arithmetic overloads.
    void append(long x);
    void append(unsigned long x);
    void append(long long x);
    void append(unsigned long long x);
    void append(float x);
    void append(double x);
    // A char* still picks the const char* form, but a uint8_t* lands here and is not treated as
    // text.
    void append(void* x);

    void insert(const AString& from, size_t insertionPos) { mStr.insert(insertionPos, from.mStr); }
    // The position comes last, after the size: insert("xyz", 2, 1) on "ab" gives "axyb".
    void insert(const char* from, size_t size, size_t insertionPos) { mStr.insert(insertionPos, from, size); }

    // -1 when not found.
    ssize_t find(const char* substring, size_t start = 0) const;

    size_t hash() const;

    bool operator==(const AString& other) const { return mStr == other.mStr; }
    bool operator!=(const AString& other) const { return mStr != other.mStr; }
    // Orders by byte value and is case-sensitive, so "Z" sorts before "a".
    bool operator<(const AString& other) const { return mStr < other.mStr; }
    bool operator>(const AString& other) const { return mStr > other.mStr; }
    // Index size() reads the terminating zero; anything beyond is out of bounds.
    char operator[](size_t i) const { return mStr[i]; }

    int compare(const AString& other) const { return mStr.compare(other.mStr); }
    int compareIgnoreCase(const AString& other) const;
    bool equalsIgnoreCase(const AString& other) const { return compareIgnoreCase(other) == 0; }
    bool equalsIgnoreCase(const char* other) const { return compareIgnoreCase(AString(other)) == 0; }

    bool startsWith(const char* prefix) const;
    bool endsWith(const char* suffix) const;
    bool startsWithIgnoreCase(const char* prefix) const;
    bool endsWithIgnoreCase(const char* suffix) const;

    void tolower();

private:
    std::string mStr;
};

// The attribute makes the compiler check arguments against the format; an AString has to be passed
// as c_str() for %s.
AString AStringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace android
