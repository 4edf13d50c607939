// Stands in for the platform's NDK media format, over AMessage.
#include <media/NdkMediaFormat.h>

#include <map>
#include <media/stagefright/foundation/ABuffer.h>
#include <string>

#include "NdkFormatPriv.h"

using android::ABuffer;
using android::AMessage;
using android::AString;
using android::sp;

// Implements the NDK format as a handle around a stagefright AMessage, with typed getters and
// setters that pass straight to it. The other NDK entry points reach the message through
// formatMessage and wrap their own with newFormat; both share the message instead of copying it,
// so callers that need independence duplicate it. The handle also stores the text behind the C
// strings it returns, because those pointers must outlive the call. Nothing here locks.
struct AMediaFormat {
    sp<AMessage> msg;
    std::map<std::string, std::string> strings;  // storage behind AMediaFormat_getString
    std::string text;
};

namespace platform::media {
// The caller shares the message with the format, so a change made through either is seen by both.
sp<AMessage> formatMessage(AMediaFormat* format) { return format ? format->msg : nullptr; }
AMediaFormat* newFormat(const sp<AMessage>& msg) {
    auto* f = new AMediaFormat;
    // A format is never left without a message, which is why the functions below check only the
    // handle before using `msg`.
    f->msg = msg != nullptr ? msg : sp<AMessage>(new AMessage);
    return f;
}
}  // namespace platform::media

extern "C" {

// These values are the entry names inside the message. The extractor and muxer use some of them as
// literals, such as "mime", "durationUs" and "csd-0", so changing a value here would break the
// match without a compile error.
const char* AMEDIAFORMAT_KEY_AAC_PROFILE = "aac-profile";
const char* AMEDIAFORMAT_KEY_BIT_RATE = "bitrate";
const char* AMEDIAFORMAT_KEY_BITS_PER_SAMPLE = "bits-per-sample";
const char* AMEDIAFORMAT_KEY_CHANNEL_COUNT = "channel-count";
const char* AMEDIAFORMAT_KEY_CHANNEL_MASK = "channel-mask";
const char* AMEDIAFORMAT_KEY_COLOR_FORMAT = "color-format";
const char* AMEDIAFORMAT_KEY_COLOR_RANGE = "color-range";
const char* AMEDIAFORMAT_KEY_COLOR_STANDARD = "color-standard";
const char* AMEDIAFORMAT_KEY_COLOR_TRANSFER = "color-transfer";
const char* AMEDIAFORMAT_KEY_CSD_0 = "csd-0";
const char* AMEDIAFORMAT_KEY_CSD_1 = "csd-1";
const char* AMEDIAFORMAT_KEY_CSD_2 = "csd-2";
const char* AMEDIAFORMAT_KEY_DISPLAY_CROP = "crop";
const char* AMEDIAFORMAT_KEY_DURATION = "durationUs";
const char* AMEDIAFORMAT_KEY_ENCODER_DELAY = "encoder-delay";
const char* AMEDIAFORMAT_KEY_ENCODER_PADDING = "encoder-padding";
const char* AMEDIAFORMAT_KEY_FRAME_COUNT = "frame-count";
const char* AMEDIAFORMAT_KEY_FRAME_RATE = "frame-rate";
const char* AMEDIAFORMAT_KEY_HDR_STATIC_INFO = "hdr-static-info";
const char* AMEDIAFORMAT_KEY_HEIGHT = "height";
const char* AMEDIAFORMAT_KEY_I_FRAME_INTERVAL = "i-frame-interval";
const char* AMEDIAFORMAT_KEY_LANGUAGE = "language";
const char* AMEDIAFORMAT_KEY_LEVEL = "level";
const char* AMEDIAFORMAT_KEY_MAX_INPUT_SIZE = "max-input-size";
const char* AMEDIAFORMAT_KEY_MIME = "mime";
const char* AMEDIAFORMAT_KEY_PCM_ENCODING = "pcm-encoding";
const char* AMEDIAFORMAT_KEY_PROFILE = "profile";
const char* AMEDIAFORMAT_KEY_ROTATION = "rotation-degrees";
const char* AMEDIAFORMAT_KEY_SAMPLE_RATE = "sample-rate";
const char* AMEDIAFORMAT_KEY_SLICE_HEIGHT = "slice-height";
const char* AMEDIAFORMAT_KEY_STRIDE = "stride";
const char* AMEDIAFORMAT_KEY_TRACK_ID = "track-id";
const char* AMEDIAFORMAT_KEY_WIDTH = "width";

// The null message makes newFormat create an empty one.
AMediaFormat* AMediaFormat_new() { return platform::media::newFormat(nullptr); }

media_status_t AMediaFormat_delete(AMediaFormat* f) {
    // Also ends the life of the strings handed out by getString and toString.
    delete f;
    return AMEDIA_OK;
}

const char* AMediaFormat_toString(AMediaFormat* f) {
    if (!f) return "";
    // Kept in the format so that the returned pointer stays valid after the call; the next
    // toString on the same format overwrites it.
    f->text = f->msg->debugString().c_str();
    return f->text.c_str();
}

// The getters match the stored type as well as the name. A duration stored with setInt64 is not
// found by getInt32, which returns false instead of narrowing it.
bool AMediaFormat_getInt32(AMediaFormat* f, const char* name, int32_t* out) { return f && f->msg->findInt32(name, out); }
bool AMediaFormat_getInt64(AMediaFormat* f, const char* name, int64_t* out) { return f && f->msg->findInt64(name, out); }
bool AMediaFormat_getFloat(AMediaFormat* f, const char* name, float* out) { return f && f->msg->findFloat(name, out); }
bool AMediaFormat_getDouble(AMediaFormat* f, const char* name, double* out) {
    return f && f->msg->findDouble(name, out);
}
bool AMediaFormat_getSize(AMediaFormat* f, const char* name, size_t* out) { return f && f->msg->findSize(name, out); }

bool AMediaFormat_getBuffer(AMediaFormat* f, const char* name, void** data, size_t* size) {
    sp<ABuffer> buf;
    // An entry that holds a null buffer counts as missing. On success the caller gets a pointer
    // into the stored buffer, not a copy; it lasts only while something, normally the message,
    // still holds that buffer.
    if (!f || !f->msg->findBuffer(name, &buf) || buf == nullptr) return false;
    *data = buf->data();
    *size = buf->size();
    return true;
}

bool AMediaFormat_getString(AMediaFormat* f, const char* name, const char** out) {
    AString s;
    if (!f || !f->msg->findString(name, &s)) return false;
    // Each name has its own slot, and map entries do not move when others are added. A pointer
    // obtained for "mime" therefore survives a later get of "language", but another get of "mime"
    // may invalidate it.
    std::string& slot = f->strings[name];
    slot = s.c_str();
    *out = slot.c_str();
    return true;
}

bool AMediaFormat_getRect(AMediaFormat* f, const char* name, int32_t* left, int32_t* top, int32_t* right,
                          int32_t* bottom) {
    return f && f->msg->findRect(name, left, top, right, bottom);
}

void AMediaFormat_setInt32(AMediaFormat* f, const char* name, int32_t value) { if (f) f->msg->setInt32(name, value); }
void AMediaFormat_setInt64(AMediaFormat* f, const char* name, int64_t value) { if (f) f->msg->setInt64(name, value); }
void AMediaFormat_setFloat(AMediaFormat* f, const char* name, float value) { if (f) f->msg->setFloat(name, value); }
void AMediaFormat_setDouble(AMediaFormat* f, const char* name, double value) { if (f) f->msg->setDouble(name, value); }
void AMediaFormat_setSize(AMediaFormat* f, const char* name, size_t value) { if (f) f->msg->setSize(name, value); }
void AMediaFormat_setString(AMediaFormat* f, const char* name, const char* value) {
    // A null value is stored as an empty string, so the entry exists and getString finds it.
    if (f) f->msg->setString(name, value ? value : "");
}
void AMediaFormat_setBuffer(AMediaFormat* f, const char* name, const void* data, size_t size) {
    // The bytes are copied, so the caller may reuse or free `data` as soon as this returns.
    if (f) f->msg->setBuffer(name, ABuffer::CreateAsCopy(data, size));
}
void AMediaFormat_setRect(AMediaFormat* f, const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (f) f->msg->setRect(name, left, top, right, bottom);
}
void AMediaFormat_clear(AMediaFormat* f) {
    // Empties the message in place, so anyone sharing it sees it emptied. `strings` is not
    // touched, so pointers from getString remain valid.
    if (f) f->msg->clear();
}
media_status_t AMediaFormat_copy(AMediaFormat* to, AMediaFormat* from) {
    if (!to || !from) return AMEDIA_ERROR_INVALID_PARAMETER;
    // `to` receives a message of its own: later changes to either format do not show in the other,
    // and anyone still holding the old message of `to` keeps it unchanged.
    to->msg = from->msg->dup();
    return AMEDIA_OK;
}

}  // extern "C"
