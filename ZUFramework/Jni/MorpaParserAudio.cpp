// Audio segment maps, audio regions and speaker maps.
#include <algorithm>
#include <vector>

#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/AudioSegment.h"
#include "editmodel/SpeakerIDInfo.h"

namespace ZUFramework {

// Turns the audio parts of the Java edit model into native objects: a map of segments, each with
// its list of regions, and a map of speaker data. Control goes down one level at a time, from map
// entry to segment to region, and each level makes the child object and passes it on to be filled.
// Problems in the Java data are recorded through the parser's shared fault state, which the map
// callbacks check before they store an entry. The maps are keyed by the text of the Java key.
std::shared_ptr<AudioSegmentMap> MorpaParser::parseAudioSegmentMap(JNIEnv* env, jobject map, bool logEntries) {
    auto segments = std::make_shared<AudioSegmentMap>();
    forEachMapEntry(env, map, [&](jobject key, jobject value) {
        const std::string text = readString(env, key);
        if (value == nullptr) {
            noteJavaReadFault(env, "null audio segment under key " + text);
        }
        // One test serves two cases: the null value noted just above and a key that could not be
        // read. The entry is left out in both, and parseAudioSegment is not called with a null
        // object.
        if (javaReadFailed()) {
            return;
        }
        auto segment = std::make_shared<ZUCore::AudioSegment>();
        parseAudioSegment(env, value, segment);
        // emplace does not overwrite, so if two keys gave the same text the first segment would
        // stay. The log below therefore looks the segment up again instead of using the local one.
        segments->emplace(text, segment);
        if (!logEntries) {
            return;
        }
        __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s writing key: %s", kLogModule, "parseVideo",
                            text.c_str());
        const std::shared_ptr<ZUCore::AudioSegment>& stored = segments->at(text);
        if (stored->getRegionList()) {
            for (const auto& region : *stored->getRegionList()) {
                __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s key : %s , segmention info: [%ld -> %ld]",
                                    kLogModule, "parseVideo", text.c_str(), static_cast<long>(region->getStartTime()),
                                    static_cast<long>(region->getEndTime()));
            }
        }
    });
    return segments;
}

void MorpaParser::parseAudioSegment(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::AudioSegment>& segment) {
    MP_LOGI("[%s] %s enter");
    std::string key;
    // When no key string can be read, the segment keeps the key it had before the call.
    if (readStringField(env, object, "key", &key)) {
        segment->setKey(key);
    }
    const bool enable = readBoolField(env, object, "enable");
    // A null region list counts as an empty one.
    auto regions = std::make_shared<ZUCore::AudioRegionList>();
    ScopedLocalRef<jobject> regionList = readObjectField(env, object, "regionList", sig::kArrayList);
    if (regionList) {
        walkArrayList(env, regionList.get(), [&](jint, jobject element) {
            if (element == nullptr) {
                noteJavaReadFault(env, "null element in an audio segment's regionList");
                return;
            }
            auto region = std::make_shared<ZUCore::AudioRegion>();
            parseAudioRegion(env, element, region);
            regions->push_back(region);
        });
    }
    regionList.reset();
    segment->setEnable(enable);
    // The list is set even when it is empty, which clears the regions of a segment that is parsed
    // again.
    segment->setRegionList(regions);
    MP_LOGI("[%s] %s end [ AudioSegment ] key : %s, enable : %d, regionListSize : %zu", segment->getKey().c_str(),
            segment->isEnable(), regions->size());
}

void MorpaParser::parseAudioRegion(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::AudioRegion>& region) {
    MP_LOGI("[%s] %s enter");
    const jlong startTime = readLongField(env, object, "startTime");
    const jlong endTime = readLongField(env, object, "endTime");
    const jlong fadeInDuration = readLongField(env, object, "fadeInDuration");
    const jlong fadeOutDuration = readLongField(env, object, "fadeOutDuration");
    const jfloat volume = readFloatField(env, object, "volume");
    region->setStartTime(startTime);
    region->setEndTime(endTime);
    region->setFadeInDuration(fadeInDuration);
    region->setFadeOutDuration(fadeOutDuration);
    region->setVolume(volume);
    MP_LOGI("[%s] %s end [ AudioRegion ] startTime: %ld, endTime: %ld, fadeInDuration :%ld, fadeOutDuration: %ld, "
            "volume: %f",
            static_cast<long>(region->getStartTime()), static_cast<long>(region->getEndTime()),
            static_cast<long>(region->getFadeInDuration()), static_cast<long>(region->getFadeOutDuration()),
            region->getVolume());
}

// Adds to the map the caller passes and makes a new one only when the pointer is empty. Entries
// already present under the same speaker text are kept, because emplace does not replace them.
void MorpaParser::parseSpeakerIDInfoMap(JNIEnv* env, jobject item, std::shared_ptr<SpeakerIDInfoMap>& map) {
    if (!map) {
        map = std::make_shared<SpeakerIDInfoMap>();
    }
    ScopedLocalRef<jobject> speakers = readObjectField(env, item, "speakerIDInfoMap", sig::kHashMap);
    forEachMapEntry(env, speakers.get(), [&](jobject key, jobject value) {
        const std::string text = readString(env, key);
        ScopedLocalRef<jobject> data = callObjectMethod(env, value, "getData", sig::kFloatArrayGetter);
        const jint size = readIntField(env, value, "size");
        if (javaReadFailed()) {
            return;
        }
        // At most the array's own values are taken: a size beyond them, or below 0, is cut to what is there.
        std::vector<float> values;
        // Without a Java array the vector stays empty, so the count below becomes 0 and the
        // speaker is still stored, with no values.
        if (data) {
            values.resize(static_cast<size_t>(env->GetArrayLength(static_cast<jfloatArray>(data.get()))));
            // A negative result means the copy failed. The speaker is then left out rather than
            // stored with the zeros that resize put into the vector.
            if (readFloats(env, data.get(), values.data(), static_cast<jsize>(values.size())) < 0) {
                return;
            }
        }
        // With 3 values in the array, a size of 5 gives 3, a size of 2 gives 2 and a size of -2
        // gives 0. The first and the last differ from the stated size and are logged.
        const int count = std::min(std::max(size, 0), static_cast<jint>(values.size()));
        if (count != size) {
            __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s speaker %s: size %d with %zu values, %d kept",
                                kLogModule, "parseSpeakerIDInfoMap", text.c_str(), size, values.size(), count);
        }
        map->emplace(text, std::make_shared<ZUCore::SpeakerIDInfo>(values.data(), count, text));
    });
}

}  // namespace ZUFramework
