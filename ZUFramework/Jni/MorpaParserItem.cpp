// Timeline items of every kind but the portrait video's own fields.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/Item.h"
#include "editmodel/Region.h"
#include "editmodel/SpeakerIDInfo.h"

namespace ZUFramework {
namespace {

// Turns the kit's Java timeline items into native ZUCore items. updateItem picks the native class
// from the Java `itemType` and fills it either with its identity alone or through the reader for
// that kind. Those readers run parseItem first for the fields all kinds share, then add their own,
// with readPicture serving both video and image items. Failed reads are not thrown but recorded,
// and javaReadFailed() tells a real Java null from a read that went wrong. parseToneMap stands
// apart: it changes the tone values of an item that already exists.
constexpr jsize kToneCount = ZUCore::kToneTypeCount;
// Red, green, blue and alpha, the order in which the colour reader logs and stores them.
constexpr jsize kColorComponents = 4;

// Float to int by truncation toward zero; NaN gives 0 and values beyond the int range its nearest end.
int truncateToInt(float value) {
    // Must come first: comparisons with NaN are false, so it would pass both range tests and reach
    // the cast, whose result is undefined for NaN.
    if (std::isnan(value)) {
        return 0;
    }
    // INT_MAX has no exact float and rounds up to 2147483648.0, so >= is needed to catch that
    // value, which is already one too large. The next lower float, 2147483520, converts without
    // overflow.
    if (value >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    // INT_MIN is a power of two and exact as a float, so equality here gives the same result as
    // the cast would.
    if (value <= static_cast<float>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    // Only values inside the int range get here: 12.7 gives 12 and -12.7 gives -12.
    return static_cast<int>(value);
}

// The filter element id of an item's `filter` field; -1 (logged) when it holds null.
int readFilterId(JNIEnv* env, jobject item, const char* function) {
    ScopedLocalRef<jobject> filter = readObjectField(env, item, "filter", sig::kFilter);
    if (!filter) {
        // A failed read also leaves the reference empty; the message is kept for a field that
        // really held null. Both cases return -1.
        if (!javaReadFailed()) {
            __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s : filter from SDK is null", kLogModule,
                                function);
        }
        return -1;
    }
    return readIntField(env, filter.get(), "id");
}

// The ten tone values of the item's `toneInfo`, each truncated to int, handed to setToneIntensity. A null
// toneInfo keeps the item's intensities; an array of fewer than ten values is a fault.
void readToneInfo(JNIEnv* env, jobject object, ZUCore::ItemPicture& item, const char* function) {
    ScopedLocalRef<jobject> toneInfo = readObjectField(env, object, "toneInfo", sig::kToneInfo);
    if (!toneInfo) {
        if (!javaReadFailed()) {
            __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s : toneInfo from SDK is null", kLogModule,
                                function);
        }
        return;
    }
    // The values come through the Java getter rather than from a field, so Java code runs here and
    // may throw.
    ScopedLocalRef<jobject> array = callObjectMethod(env, toneInfo.get(), "getToneArray", sig::kFloatArrayGetter);
    float tones[kToneCount] = {};
    // The result is the length of the Java array, which may be larger than the count asked for, or
    // negative when the read failed. Values beyond the tenth are ignored.
    const jsize length = readFloats(env, array.get(), tones, kToneCount);
    if (length < 0) {
        return;
    }
    // All or nothing: with 8 values the item gets none of them, so it cannot end up with a mix of
    // new and old tones.
    if (length < kToneCount) {
        noteJavaReadFault(env, "tone array holds " + std::to_string(length) + " of 10 values");
        return;
    }
    // The array position is the tone type, so the Java array must keep the order of
    // ZUCore::ToneType. With tones[3] at 12.7, tone type 3 gets intensity 12.
    for (int toneType = 0; toneType < kToneCount; ++toneType) {
        item.setToneIntensity(static_cast<ZUCore::ToneType>(toneType), truncateToInt(tones[toneType]));
    }
}

// The item's opacity; one that is not a finite number reads as the kit's default, opaque, so that a buggy value
// neither blacks the item out nor blows it up.
float readOpacity(JNIEnv* env, jobject object, const char* function) {
    const float opacity = readFloatField(env, object, "opacity");
    // Rejects just NaN and the infinities. A finite value outside 0 to 1, such as 1.5, is passed
    // on as it is.
    if (std::isfinite(opacity)) {
        return opacity;
    }
    __android_log_print(ANDROID_LOG_ERROR, kTagParser, "[%s] %s : opacity %f is not a finite number, %.1f is used",
                        kLogModule, function, opacity, ZUCore::ItemPicture::kOpaque);
    return ZUCore::ItemPicture::kOpaque;
}

// The look of a video or image item: filter, filter intensity and option, opacity and tone values.
void readPicture(MorpaParser& parser, JNIEnv* env, jobject object, ZUCore::ItemPicture& item, const char* function) {
    item.setFilter(readFilterId(env, object, function));
    item.setFilterIntensity(readFloatField(env, object, "filterIntensity"));
    {
        // The inner block releases the option's local reference before the remaining fields are
        // read. A null option is passed on too, since parseFilterOption answers it with a default
        // object.
        ScopedLocalRef<jobject> option = readObjectField(env, object, "filterOption", sig::kFilterOption);
        item.setFilterOption(parser.parseFilterOption(env, option.get()));
    }
    item.setOpacity(readOpacity(env, object, function));
    readToneInfo(env, object, item, function);
}

// Tells whether a field holds an object without keeping it: the temporary reference ends with the
// statement. A failed read counts as no object.
bool hasObject(JNIEnv* env, jobject object, const char* name, const char* signature) {
    return static_cast<bool>(readObjectField(env, object, name, signature));
}

}  // namespace

// Creates the native item for a Java one. With identityOnly set, parseElement alone runs, so the
// other fields keep what the constructor gave them. The result is nullptr when the type cannot be
// read or is outside the table; a fault met later, while the fields are read, still returns the
// item, so a non-null result alone does not prove a complete read.
std::shared_ptr<ZUCore::Element> MorpaParser::updateItem(JNIEnv* env, jobject object, bool identityOnly) {
    const int itemType = readEnumField(env, object, "itemType", sig::kItemType);
    // Needed before the switch: after a failed read the number means nothing, yet it could match
    // one of the cases and create an item of the wrong kind.
    if (javaReadFailed()) {
        return nullptr;
    }
    switch (itemType) {
        case ZUCore::ITEM_VIDEO: {
            auto item = std::make_shared<ZUCore::VideoItem>();
            // The conditional is used as a statement, which works because both readers return
            // nothing. A new kind needs the same pair: parseElement for identity, its own reader
            // for the full item.
            identityOnly ? parseElement(env, object, *item) : parseVideoItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_IMAGE: {
            auto item = std::make_shared<ZUCore::ImageItem>();
            identityOnly ? parseElement(env, object, *item) : parseImageItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_CAPTION: {
            auto item = std::make_shared<ZUCore::CaptionItem>();
            identityOnly ? parseElement(env, object, *item) : parseCaptionItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_DOODLE: {
            auto item = std::make_shared<ZUCore::DoodleItem>();
            identityOnly ? parseElement(env, object, *item) : parseDoodleItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_AUDIO: {
            auto item = std::make_shared<ZUCore::AudioItem>();
            identityOnly ? parseElement(env, object, *item) : parseAudioItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_FRAGMENT_AUDIO: {
            auto item = std::make_shared<ZUCore::FragmentAudioItem>();
            identityOnly ? parseElement(env, object, *item) : parseFragmentAudioItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_COLOR: {
            auto item = std::make_shared<ZUCore::ColorItem>();
            identityOnly ? parseElement(env, object, *item) : parseColorItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_EMPTY: {
            auto item = std::make_shared<ZUCore::EmptyItem>();
            // An empty item has no fields of its own, so the shared reader does the full read.
            identityOnly ? parseElement(env, object, *item) : parseItem(env, object, *item);
            return item;
        }
        case ZUCore::ITEM_PORTRAIT_VIDEO: {
            auto item = std::make_shared<ZUCore::PortraitVideoItem>();
            identityOnly ? parseElement(env, object, *item) : parsePortraitVideoItem(env, object, *item);
            return item;
        }
        default:
            // An ordinal without a case, for instance from a kind added on the Java side alone, is
            // recorded as a fault and yields no item.
            noteIllegalKind(env, "itemType", itemType);
            return nullptr;
    }
}

// Reads what all item kinds have in common. The order matters at the start, where identity comes
// before the panel, and at the end, where a null region list leaves the method early: a field
// added after that point would be skipped for such items.
void MorpaParser::parseItem(JNIEnv* env, jobject object, ZUCore::Item& item) {
    // Has to run before the panel step below, which hands on the item's name and id.
    parseElement(env, object, item);

    ScopedLocalRef<jobject> content = readObjectField(env, object, "content", sig::kContent);
    if (content) {
        // The item refers to its content by id; the Java object itself is not held.
        item.setContent(readIntField(env, content.get(), "id"));
    } else if (!javaReadFailed() && item.getType() != ZUCore::ITEM_COLOR) {
        // No arguments are passed for the two %s, because the log macro puts the module and
        // function names in by itself.
        MP_LOGE("[%s] %s : content from SDK is null");
    }
    // Released here instead of at the end of the method, since JNI local references are a limited
    // resource and more are taken below.
    content.reset();

    item.setPaddingMS(readLongField(env, object, "padding"));
    item.setDurationMS(readLongField(env, object, "duration"));
    item.setVisibility(readBoolField(env, object, "isVisible"));

    // The panel is only a carrier: applyPanel fills it from the Java field, applyPanelTo passes
    // the values to the item, and it is gone when the method ends.
    ZUCore::Panel panel;
    applyPanel(env, object, "panel", item.getName(), item.getId(), panel);
    applyPanelTo(panel, item);

    ScopedLocalRef<jobject> parent = readObjectField(env, object, "parent", sig::kLayer);
    // Like the content, the parent layer is kept as an id. kNoParent stands for a null parent, and
    // a failed read ends with it as well.
    item.setParent(parent ? readIntField(env, parent.get(), "id") : ZUCore::Item::kNoParent);
    parent.reset();

    // The number is cast without a table in between, so the Java and native enums must agree value
    // for value.
    item.setMeshType(static_cast<ZUCore::MeshType>(readEnumField(env, object, "meshType", sig::kMeshType)));

    ScopedLocalRef<jobject> regionList = readObjectField(env, object, "regionList", sig::kArrayList);
    if (!regionList) {
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : regionList from SDK is null  ");
        }
        // The item keeps the region list it already had; nothing is set to null.
        return;
    }
    // Collected in a new list and handed over after the walk, so a second read of the same item
    // replaces the regions instead of adding to them.
    auto regions = std::make_shared<ZUCore::RegionList>();
    forEachListElement(env, regionList.get(), [&](jint, jobject region) {
        if (region == nullptr) {
            // A null region is a fault and adds nothing, so positions in the native list may then
            // differ from those in the Java list.
            noteJavaReadFault(env, "null element in regionList");
            return;
        }
        const jlong startTime = readLongField(env, region, "startTime");
        const jlong endTime = readLongField(env, region, "endTime");
        const jfloat speed = readFloatField(env, region, "speed");
        const bool isFrcOn = readBoolField(env, region, "isFrcOn");
        regions->push_back(std::make_shared<ZUCore::Region>(startTime, endTime, speed, isFrcOn));
        __android_log_print(ANDROID_LOG_INFO, kTagParser,
                            "[%s] Region startTime %ld, endTime %ld, speed %f, isFrcOn %d", kLogModule,
                            static_cast<long>(startTime), static_cast<long>(endTime), speed, isFrcOn);
    });
    // Runs after a faulty element too, with the regions that could be read.
    item.setRegionList(regions);
}

// The shared fields come first, then the content time range, the picture values and the sound
// settings. The speaker entries are written into the map the item already owns.
void MorpaParser::parseVideoItem(JNIEnv* env, jobject object, ZUCore::VideoItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    item.setStartContentTimeMs(readLongField(env, object, "startContentTime"));
    item.setEndContentTimeMs(readLongField(env, object, "endContentTime"));
    // __func__ is passed down so that messages from the picture helpers carry this reader's name
    // rather than their own.
    readPicture(*this, env, object, item, __func__);

    // No setter follows, so the entries must land in this very map. parseAudioItem does it the
    // other way: it fills a new map and then sets it.
    std::shared_ptr<SpeakerIDInfoMap> speakers = item.getSpeakerIDInfoMap();
    parseSpeakerIDInfoMap(env, object, speakers);
    for (const auto& entry : *speakers) {
        const ZUCore::SpeakerIDInfo& info = *entry.second;
        // Takes the last value for the log. The count is tested first because an empty entry would
        // otherwise be read at index -1.
        const float last = info.getCount() > 0 ? info.getData()[info.getCount() - 1] : 0.0f;
        __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] Parser %s,%f", kLogModule, entry.first.c_str(), last);
    }

    // Keeps just the fact that a listener is set; no reference to the Java listener is stored
    // here.
    item.setNotifyPcmInfo(hasObject(env, object, "pcmInfoListener", sig::kPcmInfoListener));
    item.setVolume(readIntField(env, object, "volume"));
    item.setEnableDeflicker(readBoolField(env, object, "enableDeflicker"));
    item.setEnableFRC(readBoolField(env, object, "enableFRC"));
    item.setFadeInDuration(readLongField(env, object, "fadeInDuration"));
    item.setFadeOutDuration(readLongField(env, object, "fadeOutDuration"));
    {
        ScopedLocalRef<jobject> map = readObjectField(env, object, "audioSegmentMap", sig::kHashMap);
        // A null field reaches parseAudioSegmentMap as null. The closing log takes the size of
        // this map and of the region list through their pointers, so the item must hold both by
        // then.
        item.setAudioSegmentMap(parseAudioSegmentMap(env, map.get(), false));
    }
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] contentId: %d, parent(layer) : %d, padding: %ld, duration: %ld, "
            "visibility: %d, volume: %d, meshType: %d, regionSize :%zu, startContentTimeMS: %ld, filter: %d, "
            "filterIntensity: %f, opacity: %f, deflicker: %d, FRC : %d, fadeInDuration: %ld, fadeOutDuration: %ld, "
            "endContentTimeMs: %ld size %lu",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), item.getVolume(), static_cast<int>(item.getMeshType()),
            item.getRegionList()->size(), item.getStartContentTimeMs(), item.getFilter(), item.getFilterIntensity(),
            item.getOpacity(), item.isEnableDeflicker(), item.isEnableFRC(), item.getFadeInDuration(),
            item.getFadeOutDuration(), item.getEndContentTimeMs(),
            static_cast<unsigned long>(item.getAudioSegmentMap()->size()));
}

// Shares the picture step with video, so a change in readPicture affects both kinds; there is no
// content time range or sound to read.
void MorpaParser::parseImageItem(JNIEnv* env, jobject object, ZUCore::ImageItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    readPicture(*this, env, object, item, __func__);
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] content: %d, parent(layer) : %d, padding: %ld, duration: %ld "
            "visibility: %d, meshType: %d, regionSize :%zu, filter: %d, filterIntensity: %f, opacity: %f",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), static_cast<int>(item.getMeshType()), item.getRegionList()->size(),
            item.getFilter(), item.getFilterIntensity(), item.getOpacity());
}

// Captions add no fields here: the method wraps parseItem in its own log lines, which updateItem
// would lose by calling parseItem directly.
void MorpaParser::parseCaptionItem(JNIEnv* env, jobject object, ZUCore::CaptionItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] content: %d, parent(layer) : %d, padding: %ld, duration: %ld, "
            "visibility: %d, meshType: %d, regionSize :%zu",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), static_cast<int>(item.getMeshType()), item.getRegionList()->size());
}

void MorpaParser::parseDoodleItem(JNIEnv* env, jobject object, ZUCore::DoodleItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    // Cast straight from the Java enum's number, as the mesh type is, so the two enums must match
    // in order.
    item.setDoodleType(static_cast<DoodleType>(readEnumField(env, object, "doodleType", sig::kDoodleType)));
    // The stroke index in this line is the native item's own state; it is not read from the Java
    // object.
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] content: %d, parent(layer) : %d, padding: %ld, duration: %ld, "
            "visibility: %d, meshType: %d, regionSize :%zu, doodleType: %d, index: %d",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), static_cast<int>(item.getMeshType()), item.getRegionList()->size(),
            static_cast<int>(item.getDoodleType()), item.getCurrentStrokeIndex());
}

// Reads the same sound fields as the video reader, apart from the deflicker, FRC and picture
// values, so a change to fades or volume usually concerns both methods.
void MorpaParser::parseAudioItem(JNIEnv* env, jobject object, ZUCore::AudioItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    item.setVolume(readIntField(env, object, "volume"));
    item.setEndContentTimeMs(readLongField(env, object, "endContentTime"));
    item.setStartContentTimeMs(readLongField(env, object, "startContentTime"));
    item.setFadeInDuration(readLongField(env, object, "fadeInDuration"));
    item.setFadeOutDuration(readLongField(env, object, "fadeOutDuration"));
    item.setNotifyPcmInfo(hasObject(env, object, "pcmInfoListener", sig::kPcmInfoListener));
    {
        ScopedLocalRef<jobject> map = readObjectField(env, object, "audioSegmentMap", sig::kHashMap);
        item.setAudioSegmentMap(parseAudioSegmentMap(env, map.get(), false));
    }
    // A new map is filled and then set, so speakers from an earlier read of this item do not
    // remain.
    auto speakers = std::make_shared<SpeakerIDInfoMap>();
    parseSpeakerIDInfoMap(env, object, speakers);
    item.setSpeakerIDInfoMap(speakers);
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] content: %d, parent(layer) : %d, padding: %ld, duration: %ld, "
            "visibility: %d, meshType: %d, regionSize :%zu, volume: %d, startContentTime: %ld , fadeInDuration: %ld, "
            "fadeOutDuration: %ld",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), static_cast<int>(item.getMeshType()), item.getRegionList()->size(),
            item.getVolume(), item.getStartContentTimeMs(), item.getFadeInDuration(), item.getFadeOutDuration());
}

// Of the sound settings just the volume is read; content times, fades and speakers belong to the
// plain audio reader.
void MorpaParser::parseFragmentAudioItem(JNIEnv* env, jobject object, ZUCore::FragmentAudioItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    item.setVolume(readIntField(env, object, "volume"));
    item.setEnableOutro(readBoolField(env, object, "enableOutro"));
    item.setEnableAnimation(readBoolField(env, object, "enableAnimation"));
    item.setBodyFragmentCount(readIntField(env, object, "bodyFragmentCount"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] content: %d, parent(layer) : %d, padding: %ld, duration: %ld, "
            "visibility: %d, meshType: %d, regionSize :%zu, volume: %d, enableOutro: %d , enableAnimation: %d, "
            "bodyFragmentCount: %d",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), static_cast<int>(item.getMeshType()), item.getRegionList()->size(),
            item.getVolume(), item.isEnableOutro(), item.isEnableAnimation(), item.getBodyFragmentCount());
}

// Reads the colour components, then the opacity. A null colour is logged and the opacity is still
// read, while a getter that throws or returns null, or an array that cannot be read, ends the
// method before the opacity step.
void MorpaParser::parseColorItem(JNIEnv* env, jobject object, ZUCore::ColorItem& item) {
    MP_LOGI("[%s] %s enter");
    parseItem(env, object, item);
    ScopedLocalRef<jobject> color = readObjectField(env, object, "color", sig::kColor);
    if (!color) {
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : color from SDK is null");
        }
    } else {
        // getComponents gives the components as floats, and their number depends on the colour's
        // colour space, so the length is checked below rather than taken as four.
        ScopedLocalRef<jobject> array = callObjectMethod(env, color.get(), "getComponents", sig::kFloatArrayGetter);
        if (javaReadFailed()) {
            return;
        }
        if (!array) {
            MP_LOGE("[%s] %s : color from SDK is null");
            return;
        }
        // Starts at zero, so components a shorter array does not supply are 0 when setColor gets
        // the four values.
        float rgba[kColorComponents] = {};
        const jsize length = readFloats(env, array.get(), rgba, kColorComponents);
        if (length < 0) {
            return;
        }
        // Limits the log loop to values that were really read: 3 components give 3 lines, and 5
        // give 4 lines plus the message below.
        const jsize used = std::min(length, kColorComponents);
        for (jsize i = 0; i < used; ++i) {
            MP_LOGI("[%s] %s  [ id: %d, name: %s ] RGBA color[%d] : %f", item.getId(), item.getName().c_str(),
                    static_cast<int>(i), rgba[i]);
        }
        if (length > kColorComponents) {
            MP_LOGE("[%s] %s  [ id: %d, name: %s ] color has %d components, the first %d are kept", item.getId(),
                    item.getName().c_str(), static_cast<int>(length), static_cast<int>(kColorComponents));
        }
        item.setColor(rgba);
    }
    color.reset();
    // A value separate from the alpha in rgba; neither is computed from the other here.
    item.setOpacity(readOpacity(env, object, "parseColorItem"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] content: %d, parent(layer) : %d, padding: %ld, duration: %ld, "
            "visibility: %d, meshType: %d, regionSize :%zu, opacity %f",
            item.getId(), item.getName().c_str(), item.getContent(), item.getParent(), item.getPadding(),
            item.getDuration(), item.isVisible(), static_cast<int>(item.getMeshType()), item.getRegionList()->size(),
            item.getOpacity());
}

// Updates tone intensities from a Java map of tone number to Tone object. Tones without an entry
// keep their value: a map with just key 2 and intensity 30 sets tone type 2 to 30 and logs the
// other nine as absent. This differs from readToneInfo, where too few values mean that nothing is
// set.
void parseToneMap(JNIEnv* env, jobject item, ZUCore::Item* target) {
    std::shared_ptr<MorpaParser> parser = MorpaParser::getInstance();
    ScopedLocalRef<jobject> toneMap = readObjectField(env, item, "toneMap", sig::kHashMap);
    if (!toneMap) {
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : toneMap from SDK is null");
        }
        return;
    }
    ScopedLocalRef<jclass> hashMap(env, env->FindClass("java/util/HashMap"));
    ScopedLocalRef<jclass> integer(env, env->FindClass("java/lang/Integer"));
    ScopedLocalRef<jclass> tone(env, env->FindClass("com/korvane/morpa/Common/Object/Tone"));
    // A method id can be looked up only on a class that was found, hence the null guards; a
    // missing class then shows up as a missing id in the test below.
    jmethodID get =
            hashMap ? env->GetMethodID(hashMap.get(), "get", "(Ljava/lang/Object;)Ljava/lang/Object;") : nullptr;
    jmethodID valueOf = integer ? env->GetStaticMethodID(integer.get(), "valueOf", "(I)Ljava/lang/Integer;") : nullptr;
    jmethodID getIntensity = tone ? env->GetMethodID(tone.get(), "getIntensity", "()I") : nullptr;
    // The ids belong to exactly these classes, and JNI does not check that an object fits an id.
    // The map's class is therefore tested before `get` is called on it.
    if (get == nullptr || valueOf == nullptr || getIntensity == nullptr ||
        !env->IsInstanceOf(toneMap.get(), hashMap.get())) {
        noteJavaReadFault(env, "toneMap cannot be read");
        return;
    }
    for (int toneType = 0; toneType < kToneCount && !javaReadFailed(); ++toneType) {
        // The tone number is boxed because HashMap.get takes an object. Lookup goes by equals and
        // hashCode, so any Integer of the same value finds the entry. The reference is released in
        // every round.
        ScopedLocalRef<jobject> key(env, env->CallStaticObjectMethod(integer.get(), valueOf, toneType));
        // Checked right after the call, as JNI allows hardly any further calls while an exception
        // is pending.
        if (checkJavaException(env, "Integer.valueOf")) {
            return;
        }
        ScopedLocalRef<jobject> value(env, env->CallObjectMethod(toneMap.get(), get, key.get()));
        if (checkJavaException(env, "HashMap.get")) {
            return;
        }
        // Covers both an absent key and a value of another class, on which getIntensity must not
        // be called. The loop goes on with the next tone.
        if (!value || !env->IsInstanceOf(value.get(), tone.get())) {
            MP_LOGE("[%s] %s : no Tone for Tonetype %d", toneType);
            continue;
        }
        const jint intensity = env->CallIntMethod(value.get(), getIntensity);
        if (checkJavaException(env, "Tone.getIntensity")) {
            return;
        }
        const ZUCore::ToneType type = static_cast<ZUCore::ToneType>(toneType);
        // setToneIntensity is reached through the concrete classes, so the item's type has to
        // choose the cast. Portrait video uses the VideoItem cast, which relies on its class
        // deriving from VideoItem.
        switch (target->getType()) {
            case ZUCore::ITEM_VIDEO:
            case ZUCore::ITEM_PORTRAIT_VIDEO:
                static_cast<ZUCore::VideoItem*>(target)->setToneIntensity(type, intensity);
                break;
            case ZUCore::ITEM_IMAGE:
                static_cast<ZUCore::ImageItem*>(target)->setToneIntensity(type, intensity);
                break;
            default:
                MP_LOGE("[%s] %s : ItemType %d not supported ", static_cast<int>(target->getType()));
                break;
        }
        MP_LOGI("[%s] %s : Tonetype : %d -> Intensity : %d", toneType, intensity);
    }
}

}  // namespace ZUFramework
