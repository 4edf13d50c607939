// A graphics front object that also runs given functions on its "ZuGraphics" thread, where GL objects of the
// scene can be made; for tests and benchmarks that build scenes by hand.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/ZuGraphics.h"

namespace testsupport {

class GraphicsThreadEngine : public ZUGraphics::ZuGraphics {
public:
    using ZuGraphics::ZuGraphics;
    static constexpr uint32_t kWhatRun = 1000;

    // Waits until the function has run on the graphics thread (after every task posted before).
    void runOnGraphicsThread(std::function<void()> function) {
        auto task = std::make_shared<VUVurevoruvo::Task>(kWhatRun, shared_from_this());
        task->setSharedPtr("function", std::make_shared<std::function<void()>>(std::move(function)));
        VUVurevoruvo::postAndAwaitResult(task);
    }
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        if (task->what() != kWhatRun) {
            ZuGraphics::onTaskReceived(task);
            return;
        }
        std::shared_ptr<void> function;
        if (task->findSharedPtr("function", &function)) (*std::static_pointer_cast<std::function<void()>>(function))();
        std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
        if (task->senderAwaitsResponse(&replyID)) {
            auto reply = std::make_shared<VUVurevoruvo::Task>();
            reply->setInt("err", 0);
            reply->postReply(replyID);
        }
    }
};

}  // namespace testsupport
