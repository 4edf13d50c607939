// A phone's app process finds its graphics driver loaded and the default EGL display up before its own code runs.
// Here the kit's library starts them as the Java VM loads it.
#pragma once

namespace platform {

// Initialises the default EGL display once a process, on the calling thread; later calls return at once. The
// display stays up for the process, so that no first show waits for the driver to load.
void startGraphicsDriver();

}  // namespace platform
