// Loads the chipset vendor's HDR-to-SDR converter library, resolves its three entry points and opens the ION
// device. Owned by the multimedia context; create and destroy run on the engine's thread at its initialisation
// and finalisation, converters read the interface afterwards.
#pragma once

#include <memory>

#include <hdr/ImageFormatConverter.h>

namespace ROVivazevazo {

class MultimediaContext;

class LibraryHandler {
public:
    static constexpr const char* kLibraryName = "libImageFormatConverter_system.so";

    struct LibInterface {
        void* handle = nullptr;
        CL_HDR2SDRQCOM_init_t init = nullptr;
        CL_HDR2SDRQCOM_deinit_t deinit = nullptr;
        CL_HDR2SDRQCOM_convert_t convert = nullptr;
    };

    explicit LibraryHandler(const std::weak_ptr<MultimediaContext>& context);
    ~LibraryHandler();
    LibraryHandler(const LibraryHandler&) = delete;
    LibraryHandler& operator=(const LibraryHandler&) = delete;

    // True with the library loaded and the ION device open; false on the first step that failed (logged). A
    // missing library or entry point leaves the interface record without a handle.
    bool create();
    void destroy();
    std::weak_ptr<LibInterface> getHandle() const { return mInterface; }
    int getIonDeviceFd() const { return mIonFd; }

private:
    void closeLibrary();

    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<LibInterface> mInterface;
    int mIonFd = -1;
};

}  // namespace ROVivazevazo
