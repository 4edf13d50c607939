/*
 * Runs two kinds of media analysis through the controller and checks the events and the result
 * file. The fixture installs a listener that records analyzer events, and the test thread blocks
 * on that record. Both tests keep one order: start the preview, wait for event type 0, post the
 * content, queue the request, start the analysis, wait for type 4, then read the file. An event of
 * type 3 at any point fails the test.
 */
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ROVivazevazo/Analyze/AnalyzerController.h"
#include "SystemRig.h"
#include "VUVurevoruvo/Task.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Content.h"
#include "editmodel/ZuCoreContext.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace analysis_system_test {
namespace {

// One analyzer event unpacked from its task. For the type 4 event, extension holds the content id
// times 1000 plus a small remainder: 21000 in the audio test, 22001 in the context test.
struct AnalyzerNote {
    int type = 0, detail = 0, extension = 0;
    int64_t extension2 = 0;
};

// The kit's listener as far as analyzer events go.
class AnalyzerNoteListener : public NoteListener {
public:
    // The fields are read before the lock is taken, so mLock is held only while the record changes
    // and waiters are woken.
    void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>& data) override {
        AnalyzerNote note;
        data->findInt("type", &note.type);
        data->findInt("detail", &note.detail);
        data->findInt("extension", &note.extension);
        data->findLong("extension2", &note.extension2);
        std::lock_guard<std::mutex> l(mLock);
        mNotes.push_back(note);
        mChanged.notify_all();
    }
    // Searches everything recorded so far, so an event that arrived before the call counts and
    // cannot be missed. Since notes are never removed, a second wait for the same type returns at
    // once. Returns false on timeout.
    bool waitForAnalyzerType(int type, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, timeout, [&] {
            for (const auto& note : mNotes)
                if (note.type == type)
                    return true;
            return false;
        });
    }
    // Returns a copy, so a test can loop over it while further events are being added.
    std::vector<AnalyzerNote> notes() {
        std::lock_guard<std::mutex> l(mLock);
        return mNotes;
    }

private:
    // Guards mNotes, which the callback fills and the test reads.
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<AnalyzerNote> mNotes;
};

// Under a sanitizer on a busy machine the decoder's first output format can take longer than the engine's 3 s.
constexpr int64_t kFormatWaitNs = 30000000000LL;
// Four times the 30 s format wait, so a slow decoder start does not use up the time for the whole
// analysis.
constexpr auto kCompleteTimeout = std::chrono::seconds(120);

class AnalysisSystem : public EngineSystem {
protected:
    // The format wait is a static setting that outlives a single test. Held as a member, it is set
    // before SetUp runs and put back to 0 when the fixture is destroyed, even if an ASSERT ends
    // the test early.
    struct LongFormatWait {
        LongFormatWait() { ROVivazevazo::AnalyzerController::setFormatWaitNsForTest(kFormatWaitNs); }
        ~LongFormatWait() { ROVivazevazo::AnalyzerController::setFormatWaitNsForTest(0); }
    } formatWait;

    // Does not call the base SetUp. The one listener object is stored twice: in listener, which
    // the controller receives, and in analyzerListener, which gives the tests access to the
    // analyzer waits.
    void SetUp() override {
        ZUCore::ZuCoreContext::release();
        analyzerListener = std::make_shared<AnalyzerNoteListener>();
        listener = analyzerListener;
        ZUFramework::ZuFrameworkController::createInstance(listener);
        controller = ZUFramework::ZuFrameworkController::getInstance();
        ASSERT_NE(controller, nullptr);
    }

    std::shared_ptr<AnalyzerNoteListener> analyzerListener;
};

// setAnalyzeInfo and startAnalyze on a content of the timeline: the audio scan runs to its complete event and
// writes its result file.
TEST_F(AnalysisSystem, AudioScanOfAContentCompletesWithItsResultFile) {
    constexpr int kContentId = 21;
    const std::string clip = testsupport::testMedia("tone1k_10s.m4a");
    const std::string result = testsupport::tempDir() + "/system_audio_scan.json";
    startPreview(160, 120);
    // The content is posted only after the type 0 event; if that does not arrive within 20 s, the
    // test ends here.
    ASSERT_TRUE(analyzerListener->waitForAnalyzerType(0, std::chrono::seconds(20)));
    auto content = std::make_shared<ZUCore::Video>();
    content->setId(kContentId);
    content->setFilePath(clip);
    content->setDuration(10000);
    post(content);

    auto request = std::make_shared<ZUCore::AnalyzeInfo>();
    request->setElement(content);
    request->setType(ZUCore::ANALYZE_AUDIO_SCANNER);
    request->setAnalyzedDataPath(result);
    request->setExtension("MSS");
    // No sync() here: the rig's sync is a stopAnalyze, which empties the request queue.
    controller->updateAnalyzeInfo(request);
    controller->startAnalyze();
    ASSERT_TRUE(analyzerListener->waitForAnalyzerType(4, kCompleteTimeout));
    // Goes through the whole history, so a type 3 event fails the test even though completion was
    // also reported.
    for (const auto& note : analyzerListener->notes()) {
        EXPECT_NE(note.type, 3);
        if (note.type == 4) {
            EXPECT_EQ(note.extension, kContentId * 1000);
            EXPECT_EQ(note.detail, -1);
        }
    }
    // Read only after the complete event. If the file cannot be opened, the text stays empty and
    // the searches below fail, so a missing file needs no check of its own.
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    // A plain substring search: the order of the keys does not matter, but a space after the colon
    // would break the match.
    EXPECT_NE(text.str().find("\"DATA_TYPE\":\"AUDIO_ONLY\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"META_DATA_FORMAT_VERSION\""), std::string::npos);
}

// A context analysis of a video content: frames sampled by the analysis player reach the media context analyzer,
// and its per-frame blocks come back as the result file.
TEST_F(AnalysisSystem, ContextAnalysisOfAContentCompletesWithItsResultFile) {
    constexpr int kContentId = 22;
    const std::string result = testsupport::tempDir() + "/system_context.json";
    startPreview(160, 120);
    ASSERT_TRUE(analyzerListener->waitForAnalyzerType(0, std::chrono::seconds(20)));
    auto content = std::make_shared<ZUCore::Video>();
    content->setId(kContentId);
    content->setFilePath(testsupport::testMedia("h264_aac.mp4"));
    // This request sets the frame size on its content; the audio scan above sets none.
    content->setWidth(320);
    content->setHeight(240);
    content->setDuration(2000);
    post(content);

    auto request = std::make_shared<ZUCore::AnalyzeInfo>();
    request->setElement(content);
    request->setType(ZUCore::ANALYZE_CONTEXT_ANALYZER);
    request->setAnalyzedDataPath(result);
    // As in the audio test, nothing may call sync() between queueing the request and starting, or
    // the queue would be emptied.
    controller->updateAnalyzeInfo(request);
    controller->startAnalyze();
    ASSERT_TRUE(analyzerListener->waitForAnalyzerType(4, kCompleteTimeout));
    for (const auto& note : analyzerListener->notes()) {
        EXPECT_NE(note.type, 3);
        if (note.type == 4) {
            // 22 * 1000 + 1 = 22001; the audio scan's remainder is 0.
            EXPECT_EQ(note.extension, kContentId * 1000 + 1);
        }
    }
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    // The data type tells this result apart from the audio scan's AUDIO_ONLY file.
    EXPECT_NE(text.str().find("\"DATA_TYPE\":\"AUTO_TRIM\""), std::string::npos) << text.str();
}

}  // namespace
}  // namespace analysis_system_test
}  // namespace systemtest
