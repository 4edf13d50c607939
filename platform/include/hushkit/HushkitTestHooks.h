// Test hook of the source-separation stand-in: a maker whose engines the factory hands out instead of its own, so
// that callers' tests can script what an engine reports.
#pragma once

#include <functional>

class Hushkit;

namespace platform {

// Engines made by HushkitFactory::create from now on come from `make` (made with new; the factory's destroy
// deletes them); an empty function restores the stand-in.
void setHushkitMaker(std::function<Hushkit*()> make);

}  // namespace platform
