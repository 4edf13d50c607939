/*
 * Builds the media contents and copies their state from one object to another. Each update
 * override first narrows the source to its own class, leaves on null or on itself, lets
 * Content::update copy the common fields, and then adds its own. How deep a copy goes depends on
 * the field: plain values are copied, audio segments are cloned, and panels, strokes, bitmap
 * buffers and slow-motion data stay shared between both contents. The list and map members are
 * created in the constructors and refilled in place, so pointers handed out by the getters stay
 * current after an update.
 */
#include "editmodel/Content.h"

#include "editmodel/BitmapBuffer.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Panel.h"
#include "editmodel/SlowVideoInfo.h"
#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

Content::Content(ContentType type) : Element(ELEMENT_CONTENT), mType(type) {}

Content::~Content() = default;

void Content::update(const std::shared_ptr<Element>& other) {
    const Content* source = sourceAs<Content>(other, "Content");
    if (source == nullptr || source == this) {
        return;
    }
    Element::update(other);
    // The type travels with the other fields, so after an update getType reports the source's type
    // and not the one given at construction.
    mType = source->mType;
    mWidth = source->mWidth;
    mHeight = source->mHeight;
    mDuration = source->mDuration;
    mColorType = source->mColorType;
}

Video::Video() : Video(CONTENT_VIDEO) {}

// Both video classes are built through here, so the segment map exists before any setter or update
// runs.
Video::Video(ContentType type) : Content(type), mAudioSegmentMap(std::make_shared<AudioSegmentMap>()) {
    ZUCORE_LOGD(kTagCore, "[%s] Video::%s is created.", "Video");
}

Video::~Video() = default;

void Video::update(const std::shared_ptr<Element>& other) {
    const Video* source = sourceAs<Video>(other, "Video");
    if (source == nullptr || source == this) {
        return;
    }
    Content::update(other);
    mFilePath = source->mFilePath;
    mOrientation = source->mOrientation;
    mIsSlowMotion = source->mIsSlowMotion;
    mRecordingMode = source->mRecordingMode;
    mFrameRate = source->mFrameRate;
    mFileLength = source->mFileLength;
    mFileOffset = source->mFileOffset;
    // Only the pointer is copied: a later change inside the description shows in both videos.
    mSlowVideoInfo = source->mSlowVideoInfo;
    // The existing map object is refilled, not replaced, so a holder of the pointer from
    // getAudioSegmentMap sees the new segments. Both videos can hold one map after
    // setAudioSegmentMap was given the same pointer twice; the copy then leaves it alone.
    deepCopyAudioSegmentMap(mAudioSegmentMap.get(), source->mAudioSegmentMap.get());
}

void Video::setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map) {
    mAudioSegmentMap = map ? map : std::make_shared<AudioSegmentMap>();
}

// Inherits Video::update unchanged; only the type passed here sets it apart.
PortraitVideo::PortraitVideo() : Video(CONTENT_PORTRAIT_VIDEO) {}

PortraitVideo::~PortraitVideo() = default;

Image::Image() : Content(CONTENT_IMAGE) { ZUCORE_LOGD(kTagCore, "[%s] Image::%s is created.", "Image"); }

Image::~Image() = default;

void Image::update(const std::shared_ptr<Element>& other) {
    const Image* source = sourceAs<Image>(other, "Image");
    if (source == nullptr || source == this) {
        return;
    }
    Content::update(other);
    mFilePath = source->mFilePath;
    // The flag is overwritten, not merged: true here becomes false when the source holds false.
    mNeedUpdate = source->mNeedUpdate;
    mTargetWidth = source->mTargetWidth;
    mTargetHeight = source->mTargetHeight;
    mOrientation = source->mOrientation;
    mImageStorageType = source->mImageStorageType;
    // The pixel array lives until the last holder of the buffer lets go of it, so either image may
    // be destroyed first.
    mBuffer = source->mBuffer;
}

AnimatedImage::AnimatedImage() : Content(CONTENT_ANIMATED_IMAGE) {
    ZUCORE_LOGD(kTagCore, "[%s] AnimatedImage::%s is created.", "AnimatedImage");
}

AnimatedImage::~AnimatedImage() = default;

void AnimatedImage::update(const std::shared_ptr<Element>& other) {
    const AnimatedImage* source = sourceAs<AnimatedImage>(other, "AnimatedImage");
    if (source == nullptr || source == this) {
        return;
    }
    // Clearing this early is possible only because the self check above has passed; otherwise the
    // source paths would be gone before the insert below.
    mImagePathList.clear();
    Content::update(other);
    mImagePathList.insert(mImagePathList.end(), source->mImagePathList.begin(), source->mImagePathList.end());
}

Caption::Caption() : Content(CONTENT_CAPTION) { ZUCORE_LOGD(kTagCore, "[%s] Caption::%s is created.", "Caption"); }

Caption::~Caption() = default;

void Caption::update(const std::shared_ptr<Element>& other) {
    const Caption* source = sourceAs<Caption>(other, "Caption");
    if (source == nullptr || source == this) {
        return;
    }
    Content::update(other);
    mFilePath = source->mFilePath;
}

// No setter replaces the stroke list, so the object made here serves the doodle for its whole life
// and the stroke methods can dereference it unchecked.
Doodle::Doodle()
    : Content(CONTENT_DOODLE),
      mStrokeList(std::make_shared<DoodleStrokeList>()),
      mCapturedImagePanel(std::make_shared<Panel>()) {}

Doodle::~Doodle() = default;

void Doodle::update(const std::shared_ptr<Element>& other) {
    const Doodle* source = sourceAs<Doodle>(other, "Doodle");
    if (source == nullptr || source == this) {
        return;
    }
    Content::update(other);
    // The count is taken as stored and not compared with the size of the stroke list.
    mCapturedStrokeCount = source->mCapturedStrokeCount;
    mCapturedImagePath = source->mCapturedImagePath;
    mHasCapturedMask = source->mHasCapturedMask;
    // This pointer may be null, since setCapturedImagePanel stores a null as it is.
    mCapturedImagePanel = source->mCapturedImagePanel;
    // If both doodles held one list object, the clear below would empty the source before it is
    // read.
    if (source->mStrokeList == mStrokeList) {
        return;
    }
    mStrokeList->clear();
    mStrokeList->insert(mStrokeList->end(), source->mStrokeList->begin(), source->mStrokeList->end());
}

Audio::Audio() : Content(CONTENT_AUDIO), mAudioSegmentMap(std::make_shared<AudioSegmentMap>()) {
    ZUCORE_LOGD(kTagCore, "[%s] Audio::%s audio is created.", "Audio");
}

Audio::~Audio() = default;

void Audio::update(const std::shared_ptr<Element>& other) {
    const Audio* source = sourceAs<Audio>(other, "Audio");
    if (source == nullptr || source == this) {
        return;
    }
    Content::update(other);
    mFilePath = source->mFilePath;
    // As with videos, the own map object stays and its contents change, so edits to one audio's
    // regions afterwards do not reach the other.
    deepCopyAudioSegmentMap(mAudioSegmentMap.get(), source->mAudioSegmentMap.get());
}

void Audio::setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map) {
    mAudioSegmentMap = map ? map : std::make_shared<AudioSegmentMap>();
}

FragmentAudio::FragmentAudio()
    : Content(CONTENT_FRAGMENT_AUDIO),
      mBodyPathList(std::make_shared<std::vector<std::string>>()),
      mBodyDurationList(std::make_shared<std::vector<int64_t>>()) {
    ZUCORE_LOGD(kTagCore, "[%s] FragmentAudio::%s audio is created.", "FragmentAudio");
}

FragmentAudio::~FragmentAudio() = default;

void FragmentAudio::update(const std::shared_ptr<Element>& other) {
    const FragmentAudio* source = sourceAs<FragmentAudio>(other, "FragmentAudio");
    if (source == nullptr || source == this) {
        return;
    }
    Content::update(other);
    mIntroPath = source->mIntroPath;
    mIntroDuration = source->mIntroDuration;
    mOutroPath = source->mOutroPath;
    mOutroDuration = source->mOutroDuration;
    // Assigning through the pointers changes the contents and keeps the list object. Paths and
    // durations are handled separately and their lengths are not compared: a source with three
    // paths and two durations passes on exactly that.
    if (source->mBodyPathList != mBodyPathList) {
        *mBodyPathList = *source->mBodyPathList;
    }
    if (source->mBodyDurationList != mBodyDurationList) {
        *mBodyDurationList = *source->mBodyDurationList;
    }
}

// update dereferences both body lists without a null check, on this object and on the source;
// replacing null here and in the duration setter keeps that valid.
void FragmentAudio::setBodyPathList(const std::shared_ptr<std::vector<std::string>>& list) {
    mBodyPathList = list ? list : std::make_shared<std::vector<std::string>>();
}

void FragmentAudio::setBodyDurationList(const std::shared_ptr<std::vector<int64_t>>& list) {
    mBodyDurationList = list ? list : std::make_shared<std::vector<int64_t>>();
}

}  // namespace ZUCore
