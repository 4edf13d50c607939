// The load hook and the natives of the framework lifecycle, editing, playback and export. Each native runs on
// the calling Java thread, holds its own references to the controller and the parser for its whole duration,
// reads its Java arguments inside a JavaReadScope and posts nothing when the read was refused.
#include "Jni/NativeInterface.h"

#include <platform/GraphicsDriver.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "Jni/JavaRead.h"
#include "Jni/JniInterfaceInternal.h"
#include "Jni/JniListener.h"
#include "Jni/JniLog.h"
#include "Jni/MorpaParser.h"
#include "Jni/NativeMethods.h"
#include "ZUUtils/JavaVmHelper.h"
#include "ZuFrameworkController.h"
#include "editmodel/Element.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/ZuCoreContext.h"

using ZUFramework::JavaReadScope;
using ZUFramework::kLogModule;
using ZUFramework::kTagJni;
using ZUFramework::MorpaParser;
using ZUFramework::NativeCall;
using ZUFramework::ScopedLocalRef;
using ZUFramework::ZuFrameworkController;
using ZUFramework::callController;
using ZUFramework::controllerFor;
using ZUFramework::parserFor;

namespace ZUFramework {

// Returns a shared copy of the singleton, so a caller that holds it keeps the controller alive
// even when releaseFramework empties the singleton on another thread. An empty result has already
// been logged under the caller's name, so the caller only has to return.
std::shared_ptr<ZuFrameworkController> controllerFor(const char* function) {
    std::shared_ptr<ZuFrameworkController> controller = ZuFrameworkController::getInstance();
    if (!controller) {
        __android_log_print(ANDROID_LOG_ERROR, kTagJni, "[%s] %s FrameworkController is null", kLogModule, function);
    }
    return controller;
}

// Works like controllerFor: the copy outlives a release on another thread, and an empty result is
// already logged.
std::shared_ptr<MorpaParser> parserFor(const char* function) {
    std::shared_ptr<MorpaParser> parser = MorpaParser::getInstance();
    if (!parser) {
        __android_log_print(ANDROID_LOG_ERROR, kTagJni, "[%s] %s parser is null", kLogModule, function);
    }
    return parser;
}

// Serves natives that read nothing from Java, so neither the parser nor a JavaReadScope is
// involved. The pointer declared in the condition holds the controller until the operation
// returns; without a controller the call ends after the log line.
void callController(const char* function, void (ZuFrameworkController::*operation)()) {
    if (std::shared_ptr<ZuFrameworkController> controller = controllerFor(function)) {
        ((*controller).*operation)();
    }
}

// Takes the controller first and the parser second and stops at the first one missing, so one call
// logs at most one of them. On false the controller may already be set while the parser is empty,
// and read must not be called.
bool NativeCall::acquire(const char* function) {
    controller = controllerFor(function);
    if (!controller) {
        return false;
    }
    parser = parserFor(function);
    return parser != nullptr;
}

// Needs a successful acquire, because the parser is dereferenced without a check. A fault does not
// stop the reader: it goes on with zero values, and the scope is asked only afterwards. Whatever
// the reader stored counts only when this returns true.
bool NativeCall::read(const char* function, const std::function<void(MorpaParser&)>& reader) const {
    JavaReadScope scope;
    reader(*parser);
    return !scope.refuse(kTagJni, function);
}

}  // namespace ZUFramework

namespace {

constexpr const char* kVersion = "2.0.70";
constexpr const char* kElementTypeSignature = "Lcom/korvane/morpa/Common/Type/ElementType;";
// Both the starting value of parentId in postAttach and the id refused there, so a parent whose
// Java id field holds -1 gets no children attached.
constexpr int kNoParent = -1;
// Sent as the index by the attach overloads that take no index from Java.
constexpr int kAppend = -1;
// How long releaseFramework waits for natives still holding the controller before it leaves the edit model alone.
constexpr int kControllerStopTimeoutMs = 5000;
// Pause between two looks at the use count. With the 5000 ms timeout this gives at most about 5000
// looks, as a sleep lasts at least as long as asked.
constexpr int kControllerStopPollMs = 1;

// The union member read has to match the signature: "I" goes with .i here, as "J" goes with .j in
// initializeFramework. The null flag means the failure is not reported here; callers learn of it
// from their scope.
int elementId(MorpaParser& parser, JNIEnv* env, jobject element) {
    return parser.parseField(env, nullptr, element, "id", "I").i;
}

// JNI finds a field by name and signature together, so the signature has to name the field's
// declared type and must follow any move or renaming of that Java enum.
int elementType(MorpaParser& parser, JNIEnv* env, jobject element) {
    return parser.parseEnumField(env, element, "elementType", kElementTypeSignature);
}

// create and update: the element read with its identity only or in full, then handed to the controller.
void postElement(JNIEnv* env, jobject javaElement, bool identityOnly, const char* function) {
    __android_log_print(ANDROID_LOG_INFO, kTagJni, "[%s] %s", kLogModule, function);
    NativeCall call;
    std::shared_ptr<ZUCore::Element> element;
    if (!call.prepare(function, [&](MorpaParser& parser) {
            element = parser.updateElement(env, javaElement, identityOnly);
        })) {
        return;
    }
    // A read without a fault can still give no element, for which the log text names managers and
    // the controller as examples. That is an ordinary outcome, so it is logged at debug priority
    // and nothing is posted.
    if (!element) {
        __android_log_print(ANDROID_LOG_DEBUG, kTagJni, "[%s] %s element is nullptr ( ex: manager, controller )",
                            kLogModule, function);
        return;
    }
    // The pointer from c_str() lasts to the end of this statement even if getName returns a
    // temporary, so it can go straight into the log call.
    __android_log_print(ANDROID_LOG_INFO, kTagJni, "[%s] %s name = %s, id = %d, elementType = %d", kLogModule, function,
                        element->getName().c_str(), element->getId(), static_cast<int>(element->getElementType()));
    // The flag that limited the read also picks the operation: an element read with its identity
    // only goes to create, a fully read one to update. The two must stay paired, or update would
    // receive an element without its contents.
    if (identityOnly) {
        call.controller->create(element, false);
    } else {
        call.controller->update(element, false);
    }
}

// The three attach overloads: the parent's type and id, then the child list handed to the controller. True when
// posted, with the parent's id.
bool postAttach(JNIEnv* env, jobject parent, int index, const char* function,
                const std::function<void(std::vector<int>&)>& fillChildren, int* postedParentId = nullptr) {
    __android_log_print(ANDROID_LOG_INFO, kTagJni, "[%s] %s", kLogModule, function);
    NativeCall call;
    int type = 0;
    int parentId = kNoParent;
    // A new list for each call, held by shared pointer, so it can outlive this function if the
    // controller keeps it.
    auto childList = std::make_shared<std::vector<int>>();
    // The parent's type, its id and the children are read in one go, so a fault in one child
    // refuses the whole attach rather than posting a shortened list.
    if (!call.prepare(function, [&](MorpaParser& parser) {
            type = elementType(parser, env, parent);
            parentId = elementId(parser, env, parent);
            fillChildren(*childList);
        })) {
        return false;
    }
    // The test looks at the id alone. An unreadable parent does not get this far, since prepare
    // has already refused it.
    if (parentId == kNoParent) {
        __android_log_print(ANDROID_LOG_INFO, kTagJni, "[%s] %s attach failed : no matching type", kLogModule,
                            function);
        return false;
    }
    call.controller->attach(type, parentId, childList, index, false);
    // Written only after posting, so on false the caller's variable keeps the value it had.
    if (postedParentId != nullptr) {
        *postedParentId = parentId;
    }
    return true;
}

// setPreviewInfo and setExportInfo: the parser is looked up before the controller; the info is read, then posted.
template <typename Info>
void postInfo(JNIEnv* env, jobject javaInfo, const char* function,
              std::shared_ptr<Info> (MorpaParser::*parse)(JNIEnv*, jobject),
              void (ZuFrameworkController::*post)(const std::shared_ptr<Info>&)) {
    // With both singletons missing, only the parser's line is logged, because the lookup ends
    // here.
    std::shared_ptr<MorpaParser> parser = parserFor(function);
    if (!parser) {
        return;
    }
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(function);
    if (!controller) {
        return;
    }
    JavaReadScope scope;
    // Info is deduced from both member pointers, so a parser method and a controller method of
    // different info types do not compile together.
    std::shared_ptr<Info> info = ((*parser).*parse)(env, javaInfo);
    // The fault record decides, not the pointer: after a fault the info is dropped even when the
    // parser returned an object.
    if (scope.refuse(kTagJni, function)) {
        return;
    }
    ((*controller).*post)(info);
}

// The animation natives: the element's id and type.
bool prepareElementCall(JNIEnv* env, jobject element, const char* function, NativeCall* call, int* id, int* type) {
    // Both outputs are written while reading, also when a fault turns them into substitute values,
    // so callers may use them only when this returns true.
    return call->prepare(function, [&](MorpaParser& parser) {
        *id = elementId(parser, env, element);
        *type = elementType(parser, env, element);
    });
}

// clear and swap: only the parser; the element is read again in full. False when refused.
bool rereadElement(JNIEnv* env, jobject element, const char* function) {
    std::shared_ptr<MorpaParser> parser = parserFor(function);
    if (!parser) {
        return false;
    }
    JavaReadScope scope;
    // The returned element is dropped and the controller is not asked for anything, so the effect
    // of clear and swap is whatever updateElement itself does.
    parser->updateElement(env, element, false);
    return !scope.refuse(kTagJni, function);
}

}  // namespace

// Runs when the library is loaded. The virtual machine accepts the load only for a JNI version it
// supports, so each failure below returns a value that is not one.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return -1;
    }
    // Stored before the natives are registered, so no registered native can run while the helper
    // still lacks the virtual machine.
    ZUUtils::JavaVmHelper::setJavaVM(vm);
    // During JNI_OnLoad, FindClass uses the class loader of the class that loads the library, so
    // application classes can be found here. On a thread attached from native code the same lookup
    // would see system classes only.
    jclass cls = env->FindClass(ZUFramework::kNativeInterfaceClass);
    if (cls == nullptr) {
        // A failed FindClass leaves an exception pending; it is cleared so that the return value
        // alone reports the failure.
        env->ExceptionClear();
        return -1;
    }
    size_t count = 0;
    const JNINativeMethod* methods = ZUFramework::getNativeMethods(&count);
    // Binding goes through this table, not through exported names, so suffixes such as attach__LI
    // need not follow JNI's own name mangling. An entry without a matching native method in the
    // Java class makes the call fail with an exception pending.
    const jint result = env->RegisterNatives(cls, methods, static_cast<jint>(count));
    // DeleteLocalRef is among the calls JNI permits with an exception pending, so it can stand
    // before the result check and cover both outcomes.
    env->DeleteLocalRef(cls);
    if (result != 0) {
        env->ExceptionClear();
        return result;
    }
    __android_log_print(ANDROID_LOG_INFO, kTagJni, "[%s] Version : %s", kLogModule, kVersion);
    // The graphics driver is up before the first show, as in a phone's app process.
    platform::startGraphicsDriver();
    return JNI_VERSION_1_6;
}

void Java_com_korvane_morpa_External_NativeInterface_createFramework(JNIEnv* env, jobject, jobject controller) {
    JNI_LOGI("[%s] %s ZUFramework Version : %s", kVersion);
    // Without a Java controller there is nothing to report to.
    if (controller == nullptr) {
        JNI_LOGE("[%s] %s refused: null controller");
        return;
    }
    auto listener = std::make_shared<ZUFramework::JniListener>(env, controller);
    // The listener exists before the controller that receives it, and the parser comes last. A
    // native on another thread that runs between the two creations finds no parser, and acquire
    // refuses it.
    ZuFrameworkController::createInstance(listener);
    MorpaParser::createInstance();
}

void Java_com_korvane_morpa_External_NativeInterface_initializeFramework(JNIEnv* env, jobject, jobject surface,
                                                                         jint graphicBufferWidth,
                                                                         jint graphicBufferHeight, jint viewportWidth,
                                                                         jint viewportHeight, jobject viewMode,
                                                                         jobject frameworkType) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = ZuFrameworkController::getInstance();
    if (!controller) {
        JNI_LOGE("[%s] %s ZuFrameworkController is invalid");
        return;
    }
    std::shared_ptr<MorpaParser> parser = parserFor(__func__);
    if (!parser) {
        return;
    }
    JavaReadScope scope;
    // Neither enum is checked on its own: reading goes on after a fault, and the single refuse
    // below covers both enums and the surface handle.
    const int mode = parser->parseEnum(env, viewMode);
    const int type = parser->parseEnum(env, frameworkType);
    int64_t surfaceHandle = 0;
    // A null surface is no fault: initialization goes ahead with handle 0. A surface whose field
    // cannot be read also gives 0, but its fault refuses the call.
    if (surface != nullptr) {
        surfaceHandle = parser->parseField(env, nullptr, surface, "mNativeObject", "J").j;
        // The cast makes the argument fit %ld where jlong is long long. On a 32-bit build it can
        // shorten the logged value; the controller still gets all 64 bits.
        JNI_LOGI("[%s] %s initializeFramework native_surface %ld", static_cast<long>(surfaceHandle));
    } else {
        JNI_LOGI("[%s] %s jSurface Null. initializeFramework native_surface : 0");
    }
    if (scope.refuse(kTagJni, __func__)) {
        return;
    }
    controller->initialize(surfaceHandle, graphicBufferWidth, graphicBufferHeight, viewportWidth, viewportHeight, mode,
                           type);
}

// Leaves both singletons in place itself; emptying them is the work of releaseFramework. A missing
// controller is logged at info priority and otherwise ignored.
void Java_com_korvane_morpa_External_NativeInterface_finalizeFramework(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = ZuFrameworkController::getInstance();
    if (!controller) {
        JNI_LOGI("[%s] %s ZuFrameworkController is invalid");
        return;
    }
    controller->finalize();
}

void Java_com_korvane_morpa_External_NativeInterface_releaseFramework(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    // Copied before release() empties the singleton, because the use count of this copy shows
    // below whether other natives are still running.
    std::shared_ptr<ZuFrameworkController> controller = ZuFrameworkController::getInstance();
    ZuFrameworkController::release();
    MorpaParser::release();
    // The edit-model root goes only after the controller thread has stopped: natives still running keep their
    // copies of the controller, and the last copy stops its thread. Once the singleton is empty no new copy can
    // be made, so this one being the last holder is final; it is then dropped here, joining the thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kControllerStopTimeoutMs);
    // A count above 1 means another holder. If two natives hold a copy, the count is 3 and falls
    // to 1 as they return. The steady clock keeps the deadline unaffected by changes of the system
    // time.
    while (controller && controller.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kControllerStopPollMs));
    }
    // Tested again because the loop also ends at the deadline. After this return the last
    // remaining holder destroys the controller on its own thread, while the edit model stays.
    if (controller && controller.use_count() > 1) {
        JNI_LOGE("[%s] %s the controller is still in use, the edit model is kept");
        return;
    }
    // Must come before the edit model is released. Without a controller this does nothing, and the
    // edit model is released all the same.
    controller.reset();
    // The lock needs a name although it is not used again: a temporary would unlock at once, and
    // the release below would run without it.
    std::unique_lock<std::mutex> root = ZUFramework::lockEditModelRoot();
    ZUCore::ZuCoreContext::release();
}

void Java_com_korvane_morpa_External_NativeInterface_updateViewport(JNIEnv*, jobject, jint x, jint y, jint width,
                                                                    jint height) {
    JNI_LOGI("[%s] %s x : %d , y: %d , width : %d , height : %d", x, y, width, height);
    if (std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__)) {
        controller->updateViewport(x, y, width, height);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_setPreviewInfo(JNIEnv* env, jobject, jobject info) {
    JNI_LOGI("[%s] %s");
    postInfo(env, info, __func__, &MorpaParser::parsePreviewInfo, &ZuFrameworkController::updatePreviewInfo);
}

void Java_com_korvane_morpa_External_NativeInterface_setExportInfo(JNIEnv* env, jobject, jobject info) {
    JNI_LOGI("[%s] %s");
    postInfo(env, info, __func__, &MorpaParser::parseExportInfo, &ZuFrameworkController::updateExportInfo);
}

void Java_com_korvane_morpa_External_NativeInterface_create(JNIEnv* env, jobject, jobject element) {
    postElement(env, element, true, __func__);
}

void Java_com_korvane_morpa_External_NativeInterface_update(JNIEnv* env, jobject, jobject element) {
    postElement(env, element, false, __func__);
}

void Java_com_korvane_morpa_External_NativeInterface_remove(JNIEnv* env, jobject, jobject elementType, jint id) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int type = 0;
    if (!call.prepare(__func__, [&](MorpaParser& parser) { type = parser.parseEnum(env, elementType); })) {
        return;
    }
    JNI_LOGI("[%s] %s elementType : %d , id: %d", type, id);
    // The type comes first here and in detach, while the animation calls start with the id. These
    // are plain integers, so the compiler does not notice a swap.
    call.controller->remove(type, id);
}

void Java_com_korvane_morpa_External_NativeInterface_attachAnimation(JNIEnv* env, jobject, jobject element,
                                                                     jint animationId) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int id = 0;
    int type = 0;
    if (prepareElementCall(env, element, __func__, &call, &id, &type)) {
        call.controller->attachAnimation(id, animationId, type, false);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_detachAnimation(JNIEnv* env, jobject, jobject element,
                                                                     jint animationId) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int id = 0;
    int type = 0;
    if (prepareElementCall(env, element, __func__, &call, &id, &type)) {
        call.controller->detachAnimation(id, animationId, type);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_clearAnimations(JNIEnv* env, jobject, jobject element) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int id = 0;
    int type = 0;
    if (prepareElementCall(env, element, __func__, &call, &id, &type)) {
        call.controller->clearAnimations(id, type);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_cancelAnimation(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::cancelAnimation);
}

void Java_com_korvane_morpa_External_NativeInterface_animate(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::animate);
}

// The single child becomes a list of one, so the attach overloads share one path to the
// controller.
void Java_com_korvane_morpa_External_NativeInterface_attach__LI(JNIEnv* env, jobject, jobject parent, jint childId) {
    postAttach(env, parent, kAppend, __func__, [&](std::vector<int>& children) { children.push_back(childId); });
}

void Java_com_korvane_morpa_External_NativeInterface_attach__LII(JNIEnv* env, jobject, jobject parent, jint index,
                                                                 jint childId) {
    int parentId = kNoParent;
    // The parent's id is read inside postAttach and handed back for the log line, which appears
    // only for an attach that was posted.
    if (postAttach(
                env, parent, index, __func__, [&](std::vector<int>& children) { children.push_back(childId); },
                &parentId)) {
        JNI_LOGI("[%s] %s parentId : %d index : %d, childId : %d", parentId, index, childId);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_attach__LL(JNIEnv* env, jobject, jobject parent,
                                                                jobject children) {
    // Saved here because __func__ inside a lambda names the lambda's call operator, not this
    // native.
    const char* function = __func__;
    postAttach(env, parent, kAppend, function, [&](std::vector<int>& childList) {
        // A null list makes listSize record a fault, so the attach is refused. An empty list is no
        // fault and is posted with no children.
        ZUFramework::forEachListElement(env, children, [&](jint, jobject child) {
            const int id = ZUFramework::unboxInt(env, child);
            // unboxInt returns 0 on a fault, and 0 would otherwise be added and logged as if it
            // were a child's id.
            if (!ZUFramework::javaReadFailed()) {
                childList.push_back(id);
                __android_log_print(ANDROID_LOG_INFO, kTagJni, "[%s] %s item id : %d ", kLogModule, function, id);
            }
        });
    });
}

void Java_com_korvane_morpa_External_NativeInterface_detach(JNIEnv* env, jobject, jobject parent, jint childId) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int type = 0;
    // Unlike attach, this reads the parent's type but not its id; the controller gets the type and
    // the child's id.
    if (!call.prepare(__func__, [&](MorpaParser& parser) { type = elementType(parser, env, parent); })) {
        return;
    }
    call.controller->detach(type, childId);
    JNI_LOGI("[%s] %s childId : %d", childId);
}

void Java_com_korvane_morpa_External_NativeInterface_clear(JNIEnv* env, jobject, jobject element) {
    JNI_LOGI("[%s] %s");
    rereadElement(env, element, __func__);
}

void Java_com_korvane_morpa_External_NativeInterface_swap(JNIEnv* env, jobject, jobject element, jint from, jint to) {
    JNI_LOGI("[%s] %s");
    // The two positions go into the log line only, and only after a reread that was not refused.
    if (rereadElement(env, element, __func__)) {
        JNI_LOGI("[%s] %s from : %d , to : %d", from, to);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_seekTo(JNIEnv* env, jobject, jlong millisecond, jobject seekType) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int type = 0;
    if (!call.prepare(__func__, [&](MorpaParser& parser) { type = parser.parseEnum(env, seekType); })) {
        return;
    }
    JNI_LOGI("[%s] %s millisecond : %ld, seekType : %d", static_cast<long>(millisecond), type);
    call.controller->seekTo(millisecond, type);
}

void Java_com_korvane_morpa_External_NativeInterface_show(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::show);
}

void Java_com_korvane_morpa_External_NativeInterface_play(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::play);
}

void Java_com_korvane_morpa_External_NativeInterface_pause(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::pause);
}

void Java_com_korvane_morpa_External_NativeInterface_stop(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
}

jlong Java_com_korvane_morpa_External_NativeInterface_getCurrentMediaPosition(JNIEnv*, jobject) {
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    // Without a controller the result is 0, the same number as a position at the start.
    if (!controller) {
        return 0;
    }
    const int64_t position = controller->getCurrentMediaPosition();
    JNI_LOGI("[%s] %s currentMediaPosition : %ld", static_cast<long>(position));
    return position;
}

jlong Java_com_korvane_morpa_External_NativeInterface_pauseExport(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    if (!controller) {
        return 0;
    }
    const int64_t pausedTime = controller->pauseExport();
    JNI_LOGI("[%s] %s Export pausedTime : %ld", static_cast<long>(pausedTime));
    return pausedTime;
}

void Java_com_korvane_morpa_External_NativeInterface_resumeExport(JNIEnv*, jobject, jlong pausedTime) {
    JNI_LOGI("[%s] %s  pausedTime : %ld", static_cast<long>(pausedTime));
    if (std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__)) {
        controller->resumeExport(pausedTime);
    }
}

jlong Java_com_korvane_morpa_External_NativeInterface_getExportPosition(JNIEnv*, jobject) {
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    if (!controller) {
        return 0;
    }
    const int64_t position = controller->getExportPosition();
    JNI_LOGI("[%s] %s currentMediaPosition exportTime : %ld", static_cast<long>(position));
    return position;
}

// Needs the parser but no controller. The view mode arrives as a plain integer, so this native
// opens no scope of its own.
jobject Java_com_korvane_morpa_External_NativeInterface_getFrcSupportInfo(JNIEnv* env, jobject, jint viewMode) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<MorpaParser> parser = parserFor(__func__);
    if (!parser) {
        return nullptr;
    }
    return parser->extractFrcSupportInfo(env, viewMode);
}
