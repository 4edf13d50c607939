// Stands in for the platform's URI log form: the scheme (letters, then letters, digits, '+', '-' or '.') up to
// the first ':' is kept, everything after it is hidden.
#include <media/stagefright/foundation/AUriDebug.h>

#include <cctype>
#include <string>

namespace android {

AString uriDebugString(const AString& uri, bool incognito) {
    if (incognito) return AString("<URI suppressed>");
    const std::string text(uri.c_str(), uri.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) break;
        if (isalpha(c)) continue;
        if (i == 0) break;
        if (isdigit(c) || c == '+' || c == '-' || c == '.') continue;
        if (c != ':') break;
        return AString((text.substr(0, i) + "://<suppressed>").c_str());
    }
    return AString("<no-scheme URI suppressed>");
}

}  // namespace android
