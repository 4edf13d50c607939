/*
 * Pins the starting values of freshly built video and audio track descriptions, so a changed
 * default shows up as a failed check. It also checks that two video descriptions share neither
 * their colour record nor their reference record, and that the reference record keeps what its
 * constructor is given.
 */
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

#include <gtest/gtest.h>

namespace media_track_info_test {

namespace {

using ROVivazevazo::AudioTrackInfo;
using ROVivazevazo::VideoTrackInfo;

TEST(MediaTrackInfo, VideoDefaults) {
    VideoTrackInfo v;
    EXPECT_EQ(v.mCodecType, 36);
    EXPECT_EQ(v.mTrackID, 0);
    EXPECT_FALSE(v.mIsVideo);
    EXPECT_EQ(v.mBitDepth, 8);
    EXPECT_EQ(v.mAuthor, -1);
    EXPECT_EQ(v.mLensType, -1);
    EXPECT_EQ(v.mFocalLength, -1);
    EXPECT_EQ(v.mZoomedFocalLength, -1);
    EXPECT_EQ(v.mBframeEncodeType, 2);
    EXPECT_EQ(v.mByteDepth, 2);
    EXPECT_EQ(v.mDisplayColorType, 0);
    EXPECT_EQ(v.cropInfo.cropWidth, 0);
    // ASSERT stops the test here on null; with EXPECT the dereferences below would still run and
    // crash the whole test program.
    ASSERT_NE(v.mColorAspect, nullptr);
    EXPECT_EQ(v.mColorAspect->mColorNits, 200);
    EXPECT_EQ(v.mColorAspect->mPrimaries, 0);
    EXPECT_EQ(v.mColorAspect->mTransfer, 0);
    EXPECT_EQ(v.mColorAspect->mRange, 0);
    EXPECT_FALSE(v.mColorAspect->mIsDefault);
    EXPECT_EQ(v.mColorAspect->mDynamicMeta, nullptr);
    ASSERT_NE(v.mReferenceInfo, nullptr);
    EXPECT_EQ(v.mReferenceInfo->getWidth(), 0);
    EXPECT_EQ(v.mReferenceInfo->getHeight(), 0);
    EXPECT_EQ(v.mReferenceInfo->getBitrate(), 0);
    EXPECT_FALSE(v.mActaulFramerateUpdated);
}

TEST(MediaTrackInfo, AudioDefaults) {
    auto a = std::make_shared<AudioTrackInfo>();
    EXPECT_EQ(a->mNumOfChannel, 2);
    EXPECT_EQ(a->mSamplingFreq, 48000);
    EXPECT_EQ(a->mCodecType, 36);
    EXPECT_EQ(a->mByteDepth, 2);
    EXPECT_EQ(a->mTimeScale, 0);
    EXPECT_FALSE(a->mIsTimeScaleFromTrack);
}

TEST(MediaTrackInfo, DescriptionsOwnTheirColourAndReferenceRecords) {
    VideoTrackInfo first;
    VideoTrackInfo second;
    // Compares the pointers, not the contents. The writes that follow show the same from the other
    // side: after the first bitrate becomes 8000000, the second must still read 0.
    EXPECT_NE(first.mColorAspect, second.mColorAspect);
    EXPECT_NE(first.mReferenceInfo, second.mReferenceInfo);
    first.mColorAspect->mPrimaries = 6;
    first.mColorAspect->mColorNits = 1000;
    first.mReferenceInfo->setBitrate(8000000);
    EXPECT_EQ(second.mColorAspect->mPrimaries, 0);
    EXPECT_EQ(second.mColorAspect->mColorNits, 200);
    EXPECT_EQ(second.mReferenceInfo->getBitrate(), 0);
}

TEST(MediaTrackInfo, ReferenceRecordConstructor) {
    // Three different numbers, so arguments stored in the wrong order would fail.
    ROVivazevazo::ContentReferenceInfo r(1920, 1080, 12000000);
    EXPECT_EQ(r.getWidth(), 1920);
    EXPECT_EQ(r.getHeight(), 1080);
    EXPECT_EQ(r.getBitrate(), 12000000);
}

}  // namespace

}  // namespace media_track_info_test
