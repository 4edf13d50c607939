// Stands in for the platform's NDK media extractor, over the libavformat demuxer.
#include <media/NdkMediaExtractor.h>

#include <cerrno>
#include <cstring>
#include <datasource/DataSourceFactory.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <memory>
#include <strings.h>
#include <vector>

#include "Demuxer.h"
#include "NdkFormatPriv.h"

using namespace android;
using platform::media::Demuxer;
using platform::media::Sample;

// Used by one thread at a time.
struct AMediaExtractor {
    // Null until a source has been opened successfully; the entry points then report no tracks, no
    // sample or an invalid parameter.
    std::unique_ptr<Demuxer> demuxer;
    // One entry per track. The demuxer is told of each change through selectOnly, so the two must
    // be updated together.
    std::vector<bool> selected;
    // One entry per track, worked out once at opening so that sizing a sample needs no metadata
    // lookup.
    std::vector<bool> vorbis;
    // True once a read has been tried, even if it failed, so repeated queries at the end of the
    // stream do not read again. Clearing it makes the next query read a new sample.
    bool fetched = false;
    bool haveSample = false;
    // Meaningful only while `haveSample` is true.
    Sample sample;

    // Makes `sample` the next sample of the selected tracks, if any.
    void fetch() {
        if (fetched) return;
        fetched = true;
        haveSample = demuxer && demuxer->read(&sample) == OK;
    }
};

namespace {

// The new demuxer stays in a local until it has opened, so a failed call leaves an earlier source
// and its selection in place.
media_status_t open(AMediaExtractor* ex, const sp<DataSource>& source) {
    if (!ex) return AMEDIA_ERROR_INVALID_PARAMETER;
    if (source == nullptr) return AMEDIA_ERROR_IO;
    std::unique_ptr<Demuxer> demuxer = Demuxer::open(source);
    if (!demuxer) return AMEDIA_ERROR_UNSUPPORTED;
    ex->demuxer = std::move(demuxer);
    const size_t n = ex->demuxer->trackCount();
    ex->selected.assign(n, false);
    ex->vorbis.assign(n, false);
    for (size_t i = 0; i < n; ++i) {
        // The empty default gives strcasecmp a valid string when a track has no MIME type.
        const char* mime = "";
        sp<MetaData> meta = ex->demuxer->trackMeta(i);
        meta->findCString(kKeyMIMEType, &mime);
        ex->vorbis[i] = strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_VORBIS) == 0;
    }
    // Passes on the cleared selection: a new source starts with no track selected.
    ex->demuxer->selectOnly(ex->selected);
    ex->fetched = false;
    return AMEDIA_OK;
}

// Vorbis samples carry a trailing 32-bit count of valid samples, -1 when unknown.
constexpr int32_t kUnknownValidSamples = -1;

// Needs a held sample, since it indexes by the sample's track. A Vorbis sample of 100 bytes counts
// as 104, any other as 100.
size_t sampleSize(const AMediaExtractor* ex) {
    return ex->sample.data.size() + (ex->vorbis[static_cast<size_t>(ex->sample.track)] ? sizeof(int32_t) : 0);
}

}  // namespace

extern "C" {

AMediaExtractor* AMediaExtractor_new() { return new AMediaExtractor; }

media_status_t AMediaExtractor_delete(AMediaExtractor* ex) {
    delete ex;
    return AMEDIA_OK;
}

media_status_t AMediaExtractor_setDataSourceFd(AMediaExtractor* ex, int fd, off64_t offset, off64_t length) {
    return open(ex, DataSourceFactory::getInstance()->CreateFromFd(fd, offset, length));
}

media_status_t AMediaExtractor_setDataSource(AMediaExtractor* ex, const char* location) {
    return open(ex, DataSourceFactory::getInstance()->CreateFromURI(nullptr, location));
}

size_t AMediaExtractor_getTrackCount(AMediaExtractor* ex) { return ex && ex->demuxer ? ex->demuxer->trackCount() : 0; }

AMediaFormat* AMediaExtractor_getTrackFormat(AMediaExtractor* ex, size_t idx) {
    if (!ex || !ex->demuxer || idx >= ex->demuxer->trackCount()) return nullptr;
    sp<AMessage> msg;
    // A track whose metadata cannot be converted still gets a format, an empty one; null is kept
    // for a bad index or a missing source.
    if (convertMetaDataToMessage(ex->demuxer->trackMeta(idx), &msg) != OK) msg = new AMessage;
    return platform::media::newFormat(msg);
}

AMediaFormat* AMediaExtractor_getFileFormat(AMediaExtractor* ex) {
    if (!ex || !ex->demuxer) return nullptr;
    sp<MetaData> meta = ex->demuxer->fileMeta();
    // Only the values that the file provides are set, so the result may lack the MIME type, the
    // duration or both.
    sp<AMessage> msg = new AMessage;
    const char* mime;
    if (meta->findCString(kKeyMIMEType, &mime)) msg->setString("mime", mime);
    int64_t durationUs;
    if (meta->findInt64(kKeyDuration, &durationUs)) msg->setInt64("durationUs", durationUs);
    return platform::media::newFormat(msg);
}

media_status_t AMediaExtractor_selectTrack(AMediaExtractor* ex, size_t idx) {
    if (!ex || !ex->demuxer || idx >= ex->selected.size()) return AMEDIA_ERROR_INVALID_PARAMETER;
    // Selecting a track again changes nothing, so the held sample is not dropped.
    if (!ex->selected[idx]) {
        ex->selected[idx] = true;
        ex->demuxer->selectOnly(ex->selected);
        ex->fetched = false;
    }
    return AMEDIA_OK;
}

media_status_t AMediaExtractor_unselectTrack(AMediaExtractor* ex, size_t idx) {
    if (!ex || !ex->demuxer || idx >= ex->selected.size()) return AMEDIA_ERROR_INVALID_PARAMETER;
    if (ex->selected[idx]) {
        ex->selected[idx] = false;
        ex->demuxer->selectOnly(ex->selected);
        // A held sample of another track stays valid. With a sample of track 1 held, unselecting
        // track 0 keeps it, while unselecting track 1 makes the next query read afresh.
        if (ex->haveSample && ex->sample.track == static_cast<int>(idx)) ex->fetched = false;
    }
    return AMEDIA_OK;
}

ssize_t AMediaExtractor_readSampleData(AMediaExtractor* ex, uint8_t* buffer, size_t capacity) {
    if (!ex) return -1;
    ex->fetch();
    if (!ex->haveSample) return -1;
    const size_t size = sampleSize(ex);
    // The sample stays held after this failure, so the caller can retry with a larger buffer. The
    // capacity must cover the Vorbis trailer too.
    if (capacity < size || !buffer) return -ENOMEM;
    if (!ex->sample.data.empty()) memcpy(buffer, ex->sample.data.data(), ex->sample.data.size());
    // The sizes differ only for Vorbis, where sampleSize added the trailer.
    if (size > ex->sample.data.size()) memcpy(buffer + ex->sample.data.size(), &kUnknownValidSamples, sizeof(int32_t));
    return static_cast<ssize_t>(size);
}

uint32_t AMediaExtractor_getSampleFlags(AMediaExtractor* ex) {
    if (!ex) return 0;
    ex->fetch();
    return ex->haveSample && ex->sample.sync ? AMEDIAEXTRACTOR_SAMPLE_FLAG_SYNC : 0;
}

int AMediaExtractor_getSampleTrackIndex(AMediaExtractor* ex) {
    if (!ex) return -1;
    ex->fetch();
    return ex->haveSample ? ex->sample.track : -1;
}

int64_t AMediaExtractor_getSampleTime(AMediaExtractor* ex) {
    if (!ex) return -1;
    ex->fetch();
    return ex->haveSample ? ex->sample.timeUs : -1;
}

int64_t AMediaExtractor_getSampleSize(AMediaExtractor* ex) {
    if (!ex) return -1;
    ex->fetch();
    return ex->haveSample ? static_cast<int64_t>(sampleSize(ex)) : -1;
}

bool AMediaExtractor_advance(AMediaExtractor* ex) {
    if (!ex) return false;
    // Without this first fetch, advancing before any query would stop at the first sample instead
    // of passing it. With samples A and B and nothing read yet, A is fetched and dropped, then B
    // is fetched.
    ex->fetch();
    ex->fetched = false;
    ex->fetch();
    return ex->haveSample;
}

media_status_t AMediaExtractor_seekTo(AMediaExtractor* ex, int64_t seekPosUs, SeekMode mode) {
    if (!ex || !ex->demuxer) return AMEDIA_ERROR_INVALID_PARAMETER;
    // Seek on the first selected video track, else the first selected track.
    int track = -1;
    for (size_t i = 0; i < ex->selected.size(); ++i) {
        if (!ex->selected[i]) continue;
        const char* mime = "";
        sp<MetaData> meta = ex->demuxer->trackMeta(i);
        meta->findCString(kKeyMIMEType, &mime);
        // The first selected track is a fallback that a video track replaces. With audio 0 and
        // video 1 both selected, `track` goes from -1 to 0 to 1, and the loop ends.
        if (track < 0 || strncasecmp(mime, "video/", 6) == 0) track = static_cast<int>(i);
        if (strncasecmp(mime, "video/", 6) == 0) break;
    }
    if (track < 0) return AMEDIA_ERROR_INVALID_OPERATION;
    // The cast relies on both enums numbering their modes alike.
    const auto seekMode = static_cast<MediaTrack::ReadOptions::SeekMode>(mode);
    if (ex->demuxer->seek(static_cast<size_t>(track), seekPosUs, seekMode) != OK) return AMEDIA_ERROR_IO;
    // Drops the sample read at the old position. After a failed seek this is not reached, and the
    // held sample remains.
    ex->fetched = false;
    return AMEDIA_OK;
}

}  // extern "C"
