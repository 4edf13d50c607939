// Doodle strokes from Java, as the startDoodle and attachStroke natives read them: a VM in the process builds a
// DoodleStroke of the kit (KitObjectFiller.java) and, from the rest of the input, its list of DoodlePoint objects
// (some null); the parser reads it in a JavaReadScope (its pen, colour, size, mosaic strength, pattern and the point
// list), and a stroke it takes is drawn as the graphics stroke converts it: its size at least the smallest pen size,
// each point fed to the pen of its type. First byte: how many of the following bytes build the stroke (the rest,
// when there is any, builds its point list); its low bits also pick the doodle's diagonal.
#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "DoodlePens.h"
#include "FuzzJavaVm.h"
#include "Jni/JavaRead.h"
#include "Jni/JniRefs.h"
#include "Jni/MorpaParser.h"
#include "editmodel/DoodleStroke.h"

using ZUFramework::JavaReadScope;
using ZUFramework::MorpaParser;
using ZUFramework::ScopedLocalRef;

namespace {

constexpr const char* kStrokeClass = "com.korvane.morpa.Common.Object.DoodleStroke";
constexpr const char* kPointClass = "com.korvane.morpa.Common.Object.DoodlePoint";
// The smallest size the graphics stroke draws with.
constexpr int kMinStrokeSize = 5;
// Diagonals of the doodle's frame in pixels: none, a phone screen's, and one far past any screen.
constexpr float kDiagonals[] = {0.0f, 2500.0f, 1.0e30f};

struct Classes {
    const fuzzjava::KitFiller* filler = nullptr;
    jfieldID pointList = nullptr;
};

const Classes* classes(JNIEnv* env) {
    static const Classes* const loaded = [env]() -> const Classes* {
        static Classes c;
        c.filler = fuzzjava::KitFiller::get(env);
        jclass stroke = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/DoodleStroke");
        if (!c.filler || !stroke) return nullptr;
        c.pointList = env->GetFieldID(stroke, "pointList", "Ljava/util/ArrayList;");
        if (!c.pointList) {
            env->ExceptionClear();
            return nullptr;
        }
        MorpaParser::createInstance();
        return &c;
    }();
    return loaded;
}

// The stroke drawn as the graphics stroke converts it.
void draw(const ZUCore::DoodleStroke& stroke, float diagonal) {
    const int size = stroke.getStrokeSize() > kMinStrokeSize ? stroke.getStrokeSize() : kMinStrokeSize;
    const auto type = static_cast<ZUGraphics::PenType>(stroke.getPenType());
    std::unique_ptr<ZUGraphics::Pen> pen = fuzzdoodle::penFor(type, false, stroke.getIsAuto(), diagonal);
    if (!pen) return;
    bool first = true;
    for (const auto& p : stroke.getPointList()) {
        if (!p) continue;
        const ZUGraphics::DoodlePoint point(p->getPointX(), p->getPointY(), p->getPressure(), p->getTanX(),
                                            p->getTanY(), static_cast<long>(p->getTimeStampUS()));
        if (fuzzdoodle::feed(*pen, point, first, size)) first = false;
    }
}

void parseOne(JNIEnv* env, const Classes* c, uint8_t choice, const uint8_t* data, size_t size) {
    const size_t strokeBytes = std::min<size_t>(choice, size);
    ScopedLocalRef<jobject> stroke(env, c->filler->makeOf(env, kStrokeClass, data, strokeBytes));
    if (stroke.get() == nullptr) return;
    if (strokeBytes < size) {
        ScopedLocalRef<jobject> points(env,
                                       c->filler->makeListOf(env, kPointClass, data + strokeBytes, size - strokeBytes));
        env->SetObjectField(stroke.get(), c->pointList, points.get());
    }
    auto parsed = std::make_shared<ZUCore::DoodleStroke>();
    {
        JavaReadScope scope;
        MorpaParser::getInstance()->parseDoodleStroke(env, stroke.get(), parsed);
        if (scope.failed()) return;  // the natives refuse the stroke
    }
    draw(*parsed, kDiagonals[choice % std::size(kDiagonals)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    JNIEnv* env = fuzzjava::env();
    const Classes* c = env ? classes(env) : nullptr;
    if (c != nullptr) fuzzjava::inLocalFrame(env, [&] { parseOne(env, c, data[0], data + 1, size - 1); });
    return 0;
}
