// Animations of every kind, transitions included.
#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/Animation.h"
#include "editmodel/TransitionAnimation.h"

namespace ZUFramework {
namespace {

// A new animation of the kind, with its identity only or read in full.
template <typename Kind, typename Reader>
std::shared_ptr<ZUCore::Element> makeAnimation(MorpaParser& parser, JNIEnv* env, jobject object, bool identityOnly,
                                               Reader read) {
    auto animation = std::make_shared<Kind>();
    if (identityOnly) {
        // With identityOnly the reader passed in is not called, so the fields read by
        // parseAnimation and the key frames stay as the constructor left them.
        parser.parseElement(env, object, *animation);
    } else {
        (parser.*read)(env, object, *animation);
    }
    // The pointer is returned as the base Element, but the object keeps its concrete Kind, so a
    // caller can cast it back.
    return animation;
}

}  // namespace

// Reads the Java animationType first, since it decides which C++ class is made, then lets that
// class's parse method fill the object. For example, ANIMATION_TONE with identityOnly false makes
// a ToneAnimation and runs parseToneAnimation; with identityOnly true the same class is made but
// only parseElement runs. The result is null for ANIMATION_NONE, for a failed read and for a kind
// not listed here, so callers have to test it.
std::shared_ptr<ZUCore::Element> MorpaParser::updateAnimation(JNIEnv* env, jobject object, bool identityOnly) {
    const int animationType = readEnumField(env, object, "animationType", sig::kAnimationType);
    // This test comes before the switch because the value of a failed read means nothing: it could
    // pass for a real kind, or be reported as an illegal one.
    if (javaReadFailed()) {
        return nullptr;
    }
    switch (animationType) {
        // No animation is a legal state, so null is returned without noting a fault, unlike the
        // default branch.
        case ZUCore::ANIMATION_NONE:
            return nullptr;
        case ZUCore::ANIMATION_TRANSFORM:
            return makeAnimation<ZUCore::TransformAnimation>(*this, env, object, identityOnly,
                                                             &MorpaParser::parseTransformAnimation);
        case ZUCore::ANIMATION_FILTER:
            return makeAnimation<ZUCore::FilterAnimation>(*this, env, object, identityOnly,
                                                          &MorpaParser::parseFilterAnimation);
        case ZUCore::ANIMATION_TONE:
            return makeAnimation<ZUCore::ToneAnimation>(*this, env, object, identityOnly,
                                                        &MorpaParser::parseToneAnimation);
        case ZUCore::ANIMATION_TRANSITION:
            // Transitions come in several classes of their own, so a second enum field has to be
            // read before an object can be made.
            return updateTransitionAnimation(env, object, identityOnly);
        case ZUCore::ANIMATION_ALPHA:
            return makeAnimation<ZUCore::AlphaAnimation>(*this, env, object, identityOnly,
                                                         &MorpaParser::parseAlphaAnimation);
        // Clip animations are built by hand because they carry a clipType besides the key frames,
        // which makeAnimation has no step for.
        case ZUCore::ANIMATION_CLIP: {
            auto animation = std::make_shared<ZUCore::ClipAnimation>();
            if (identityOnly) {
                parseElement(env, object, *animation);
            } else {
                // parseClipAnimation does not read clipType. Code that calls it directly, without
                // this branch, has to set the clip type itself.
                parseClipAnimation(env, object, *animation);
                animation->setClipType(
                        static_cast<ZUCore::ClipType>(readEnumField(env, object, "clipType", sig::kClipType)));
            }
            return animation;
        }
        case ZUCore::ANIMATION_WAVE:
            return makeAnimation<ZUCore::WaveAnimation>(*this, env, object, identityOnly,
                                                        &MorpaParser::parseWaveAnimation);
        case ZUCore::ANIMATION_SCALE:
            return makeAnimation<ZUCore::ScaleAnimation>(*this, env, object, identityOnly,
                                                         &MorpaParser::parseScaleAnimation);
        case ZUCore::ANIMATION_ROTATE:
            return makeAnimation<ZUCore::RotateAnimation>(*this, env, object, identityOnly,
                                                          &MorpaParser::parseRotateAnimation);
        case ZUCore::ANIMATION_TRANSLATE:
            return makeAnimation<ZUCore::TranslateAnimation>(*this, env, object, identityOnly,
                                                             &MorpaParser::parseTranslateAnimation);
        default:
            // An ordinal outside the listed kinds is recorded together with its field name and
            // value, so it can be told apart from ANIMATION_NONE, which also yields null.
            noteIllegalKind(env, "animationType", animationType);
            return nullptr;
    }
}

// Fills the part that key-frame animations and transitions have in common: identity, first target,
// loop settings, kind and times. parseKeyFrameAnimation and parseTransitionAnimation both call it
// before anything else, because their closing log lines print the values set here.
void MorpaParser::parseAnimation(JNIEnv* env, jobject object, ZUCore::Animation& animation) {
    parseElement(env, object, animation);
    // The target is not kept as an object. Only its id and element type are stored, so the Java
    // reference is needed just for these two reads.
    ScopedLocalRef<jobject> firstTarget = readObjectField(env, object, "firstTarget", sig::kElement);
    if (firstTarget) {
        animation.setFirstTarget(readIntField(env, firstTarget.get(), "id"));
        animation.setFirstTargetType(static_cast<ZUCore::ElementType>(
                readEnumField(env, firstTarget.get(), "elementType", sig::kElementType)));
    } else {
        // The marker overwrites a target id set earlier, so an animation that is parsed again does
        // not keep pointing at its old target. The target type is left as it was.
        animation.setFirstTarget(ZUCore::Animation::kNoTarget);
        MP_LOGI("[%s] %s : firstTargetItem from SDK is null ( but it will be setting, when attached to some element");
    }
    // Drops the local reference as soon as it is no longer needed, since JNI local references are
    // a limited resource and a large model is read object by object.
    firstTarget.reset();
    animation.setFromLoop(readIntField(env, object, "fromLoop"));
    animation.setToLoop(readIntField(env, object, "toLoop"));
    animation.setRepeatCount(readIntField(env, object, "repeatCount"));
    MP_LOGI("[%s] %s [ id: %d, name: %s ] fromLoop: %d,  toLoop: %d, repeatCount: %d", animation.getId(),
            animation.getName().c_str(), animation.getFromLoop(), animation.getToLoop(), animation.getRepeatCount());
    // The kind is read from the Java object here rather than passed in, so the parse methods also
    // work when they are called without updateAnimation.
    animation.setAnimationType(
            static_cast<ZUCore::AnimationType>(readEnumField(env, object, "animationType", sig::kAnimationType)));
    animation.setStartTime(readLongField(env, object, "startTime"));
    animation.setDuration(readLongField(env, object, "duration"));
}

// Shared body of the key-frame parse methods: the base fields first, then the key-frame list. T is
// the type of the value in one key frame and has to match what Kind::setKeyFrameList accepts. The
// name comes from the caller's __func__, because __func__ in here would give the name of this
// template in every log line.
template <typename Kind, typename T>
void MorpaParser::parseKeyFrameAnimation(JNIEnv* env, jobject object, Kind& animation, const char* name) {
    __android_log_print(ANDROID_LOG_INFO, kTagParser, "[%s] %s enter", kLogModule, name);
    parseAnimation(env, object, animation);
    __android_log_print(ANDROID_LOG_INFO, kTagParser,
                        "[%s] %s end [ id: %d, name: %s ] firstTarget: %d,  animationType: %d, startTime: %ld, "
                        "durationTime: %ld",
                        kLogModule, name, animation.getId(), animation.getName().c_str(), animation.getFirstTarget(),
                        static_cast<int>(animation.getAnimationType()), static_cast<long>(animation.getStartTimeMS()),
                        static_cast<long>(animation.getDurationMS()));
    // A new vector is made on each call and handed over once it is filled, so a second parse
    // replaces the key frames instead of adding to them.
    auto keyFrames = std::make_shared<KeyFrameVector<T>>();
    parseKeyFrameList<T>(env, object, *keyFrames);
    animation.setKeyFrameList(keyFrames);
}

// Each key frame holds its value through a shared pointer to float, not as a plain number as the
// alpha and clip key frames do.
void MorpaParser::parseTransformAnimation(JNIEnv* env, jobject object, ZUCore::TransformAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::TransformAnimation, std::shared_ptr<float>>(env, object, animation, __func__);
}

void MorpaParser::parseFilterAnimation(JNIEnv* env, jobject object, ZUCore::FilterAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::FilterAnimation, std::shared_ptr<ZUCore::FilterInfo>>(env, object, animation,
                                                                                         __func__);
}

// ToneInfo is stored by value in the key frames, while FilterInfo and WaveInfo are held through
// shared pointers.
void MorpaParser::parseToneAnimation(JNIEnv* env, jobject object, ZUCore::ToneAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::ToneAnimation, ZUCore::ToneInfo>(env, object, animation, __func__);
}

void MorpaParser::parseAlphaAnimation(JNIEnv* env, jobject object, ZUCore::AlphaAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::AlphaAnimation, int>(env, object, animation, __func__);
}

// Reads the common fields and the int key frames only; updateAnimation adds the clip type
// afterwards.
void MorpaParser::parseClipAnimation(JNIEnv* env, jobject object, ZUCore::ClipAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::ClipAnimation, int>(env, object, animation, __func__);
}

void MorpaParser::parseWaveAnimation(JNIEnv* env, jobject object, ZUCore::WaveAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::WaveAnimation, std::shared_ptr<ZUCore::WaveInfo>>(env, object, animation, __func__);
}

// Scale, rotate and translate share one key-frame type, a shared Vector3, and so use the same
// parseKeyFrameList instantiation. They differ only in the animation class that receives the list.
void MorpaParser::parseScaleAnimation(JNIEnv* env, jobject object, ZUCore::ScaleAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::ScaleAnimation, std::shared_ptr<ZUMath::Vector3>>(env, object, animation, __func__);
}

void MorpaParser::parseRotateAnimation(JNIEnv* env, jobject object, ZUCore::RotateAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::RotateAnimation, std::shared_ptr<ZUMath::Vector3>>(env, object, animation, __func__);
}

void MorpaParser::parseTranslateAnimation(JNIEnv* env, jobject object, ZUCore::TranslateAnimation& animation) {
    parseKeyFrameAnimation<ZUCore::TranslateAnimation, std::shared_ptr<ZUMath::Vector3>>(env, object, animation,
                                                                                         __func__);
}

// Second stage of updateAnimation for transitions: transitionType picks the class, the common part
// is parsed, and then the one extra field of a slide or a wipe is read. For example,
// TRANSITION_SLIDE makes a SlideAnimation, runs parseTransitionAnimation and finally sets the
// slide type from mSlideType.
std::shared_ptr<ZUCore::Element> MorpaParser::updateTransitionAnimation(JNIEnv* env, jobject object,
                                                                        bool identityOnly) {
    const int transitionType = readEnumField(env, object, "transitionType", sig::kTransitionType);
    if (javaReadFailed()) {
        return nullptr;
    }
    std::shared_ptr<ZUCore::TransitionAnimation> transition;
    switch (transitionType) {
        case ZUCore::TRANSITION_FADE:
            transition = std::make_shared<ZUCore::FadeAnimation>();
            break;
        case ZUCore::TRANSITION_DISSOLVE:
            transition = std::make_shared<ZUCore::DissolveAnimation>();
            break;
        case ZUCore::TRANSITION_SLIDE:
            transition = std::make_shared<ZUCore::SlideAnimation>();
            break;
        case ZUCore::TRANSITION_WIPE:
            transition = std::make_shared<ZUCore::WipeAnimation>();
            break;
        // A transition type not listed here gives null without a noted fault, so the caller sees
        // the same result as for ANIMATION_NONE.
        default:
            return nullptr;
    }
    // The concrete class is already chosen at this point, so even an identity-only transition has
    // its right type, but its targets, times, key frames and slide or wipe type are not read.
    if (identityOnly) {
        parseElement(env, object, *transition);
        return transition;
    }
    parseTransitionAnimation(env, object, *transition);
    if (transitionType == ZUCore::TRANSITION_SLIDE) {
        // The cast is unchecked and relies on the switch above having made a SlideAnimation for
        // this same transitionType. When a class in that switch changes, this branch and the wipe
        // branch have to change with it.
        static_cast<ZUCore::SlideAnimation&>(*transition)
                .setSlideType(
                        static_cast<ZUCore::SlideType>(readEnumField(env, object, "mSlideType", sig::kSlideType)));
    } else if (transitionType == ZUCore::TRANSITION_WIPE) {
        static_cast<ZUCore::WipeAnimation&>(*transition)
                .setWipeType(static_cast<ZUCore::WipeType>(readEnumField(env, object, "mWipeType", sig::kWipeType)));
    }
    return transition;
}

// Follows the same course as parseKeyFrameAnimation, with the second target and the transition
// type read between the base fields and the key frames.
void MorpaParser::parseTransitionAnimation(JNIEnv* env, jobject object, ZUCore::TransitionAnimation& animation) {
    MP_LOGI("[%s] %s enter");
    parseAnimation(env, object, animation);
    // The second target is declared as an item in Java, whereas the first one is declared as an
    // element, so the two lookups need different signatures. Only the id is kept here.
    ScopedLocalRef<jobject> secondTarget = readObjectField(env, object, "secondTarget", sig::kItem);
    if (secondTarget) {
        animation.setSecondTarget(readIntField(env, secondTarget.get(), "id"));
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : secondTarget from SDK is null");
    }
    secondTarget.reset();
    animation.setTransitionType(
            static_cast<ZUCore::TransitionType>(readEnumField(env, object, "transitionType", sig::kTransitionType)));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] firstTarget: %d, secondTarget: %d,  animationType: %d, startTime: %ld, "
            "durationTime: %ld",
            animation.getId(), animation.getName().c_str(), animation.getFirstTarget(), animation.getSecondTarget(),
            static_cast<int>(animation.getAnimationType()), static_cast<long>(animation.getStartTimeMS()),
            static_cast<long>(animation.getDurationMS()));
    // Transition key frames are plain floats for all four classes, so the list can be read here
    // without knowing which one was made.
    auto keyFrames = std::make_shared<KeyFrameVector<float>>();
    parseKeyFrameList<float>(env, object, *keyFrames);
    animation.setKeyFrameList(keyFrames);
}

}  // namespace ZUFramework
