// The JNI parser of the kit's Java objects: a VM in the process builds one kit object from the input (its class,
// constructor arguments and every public field, KitObjectFiller.java), and the parser reads it the way the
// natives do, each read in its own JavaReadScope: elements by their kind (in full and identity only), panels,
// preview, analysis and content reference records.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzJavaVm.h"
#include "Jni/JavaRead.h"
#include "Jni/JniRefs.h"
#include "Jni/MorpaParser.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/Panel.h"
#include "editmodel/PreviewInfo.h"

using ZUFramework::JavaReadScope;
using ZUFramework::MorpaParser;

namespace {

struct Classes {
    const fuzzjava::KitFiller* filler = nullptr;
    jclass element = nullptr;
    jclass panel = nullptr;
    jclass preview = nullptr;
    jclass analyze = nullptr;
    jclass reference = nullptr;
};

const Classes* classes(JNIEnv* env) {
    static const Classes* const loaded = [env]() -> const Classes* {
        static Classes c;
        c.filler = fuzzjava::KitFiller::get(env);
        c.element = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/Element");
        c.panel = fuzzjava::globalClass(env, "com/korvane/morpa/Panel/Panel");
        c.preview = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/PreviewInfo");
        c.analyze = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/AnalyzeInfo");
        c.reference = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/ContentReferenceInfo");
        if (!c.filler || !c.element || !c.panel || !c.preview || !c.analyze || !c.reference) return nullptr;
        MorpaParser::createInstance();
        return &c;
    }();
    return loaded;
}

void parseOne(JNIEnv* env, const Classes* c, const uint8_t* data, size_t size) {
    ZUFramework::ScopedLocalRef<jobject> object(env, c->filler->make(env, data, size));
    if (object.get() == nullptr) return;

    std::shared_ptr<MorpaParser> parser = MorpaParser::getInstance();
    if (env->IsInstanceOf(object.get(), c->element)) {
        for (bool identityOnly : {false, true}) {
            JavaReadScope scope;
            parser->updateElement(env, object.get(), identityOnly);
        }
    } else if (env->IsInstanceOf(object.get(), c->panel)) {
        JavaReadScope scope;
        ZUCore::Panel panel;
        parser->parsePanel(env, object.get(), panel, "owner", 1);
    } else if (env->IsInstanceOf(object.get(), c->preview)) {
        JavaReadScope scope;
        parser->parsePreviewInfo(env, object.get());
    } else if (env->IsInstanceOf(object.get(), c->analyze)) {
        JavaReadScope scope;
        parser->parseAnalyzeInfo(env, object.get(), std::make_shared<ZUCore::AnalyzeInfo>());
    } else if (env->IsInstanceOf(object.get(), c->reference)) {
        JavaReadScope scope;
        parser->parseContentReferenceInfo(env, object.get(), std::make_shared<ZUCore::ContentReferenceInfo>());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JNIEnv* env = fuzzjava::env();
    const Classes* c = env ? classes(env) : nullptr;
    if (c != nullptr) fuzzjava::inLocalFrame(env, [&] { parseOne(env, c, data, size); });
    return 0;
}
