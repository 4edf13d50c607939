// Fills one shared record with the converter's entry points, resolved by name from a dynamically
// loaded library, and keeps the ION descriptor beside it. create starts by closing what an earlier
// call loaded, and unloads the library again when a symbol is absent. Callers get weak references
// to the record, so destroy can withdraw it by dropping the owning pointer.
#define LOG_TAG "LibraryHandler"
#include "ROVivazevazo/Common/LibraryHandler.h"

#include <dlfcn.h>

#include <ion/ion.h>

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

namespace {
const char* loaderError() {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* e = dlerror();
    return e != nullptr ? e : "unknown";
}
}  // namespace

LibraryHandler::LibraryHandler(const std::weak_ptr<MultimediaContext>& context) : mContext(context) {
    MM_LOGI("[%s] %s enter");
}

LibraryHandler::~LibraryHandler() {
    closeLibrary();
    if (mIonFd >= 0) ion_close(mIonFd);
}

// Resets the record in place after unloading, so a second call finds no handle to close.
void LibraryHandler::closeLibrary() {
    if (!mInterface) return;
    if (mInterface->handle != nullptr) dlclose(mInterface->handle);
    *mInterface = LibInterface();
}

bool LibraryHandler::create() {
    MM_LOGI("[%s] %s enter");
    closeLibrary();
    mInterface = std::make_shared<LibInterface>();
    void* handle = dlopen(kLibraryName, RTLD_NOW);
    if (handle == nullptr) {
        MM_LOGE("[%s] %s libImageFormatConverter_system.so dlopen failed !!!  error = %s", loaderError());
        return false;
    }
    // Stored before the lookups so that closeLibrary can unload the library if one of them fails.
    mInterface->handle = handle;
    mInterface->init = reinterpret_cast<CL_HDR2SDRQCOM_init_t>(dlsym(handle, "CL_HDR2SDRQCOM_init"));
    if (mInterface->init == nullptr) {
        MM_LOGE("[%s] %s init func error= %s", loaderError());
        closeLibrary();
        return false;
    }
    mInterface->deinit = reinterpret_cast<CL_HDR2SDRQCOM_deinit_t>(dlsym(handle, "CL_HDR2SDRQCOM_deinit"));
    if (mInterface->deinit == nullptr) {
        MM_LOGE("[%s] %s deinit func error =%s", loaderError());
        closeLibrary();
        return false;
    }
    mInterface->convert = reinterpret_cast<CL_HDR2SDRQCOM_convert_t>(dlsym(handle, "CL_HDR2SDRQCOM_convert"));
    if (mInterface->convert == nullptr) {
        MM_LOGE("[%s] %s  converter func error =%s", loaderError());
        closeLibrary();
        return false;
    }
    if (mIonFd >= 0) ion_close(mIonFd);
    mIonFd = ion_open();
    if (mIonFd < 0) {
        MM_LOGE("[%s] %s ion_open error %d", mIonFd);
        // The library stays loaded on this path.
        mIonFd = -1;
        return false;
    }
    return true;
}

void LibraryHandler::destroy() {
    MM_LOGI("[%s] %s enter");
    const int err = ion_close(mIonFd);
    if (err != 0) MM_LOGE("[%s] %s ion_close error %d", err);
    // Keeps the destructor from closing the descriptor a second time.
    mIonFd = -1;
    closeLibrary();
    mInterface.reset();
}

}  // namespace ROVivazevazo
