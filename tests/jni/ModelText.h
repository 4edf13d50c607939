// Text forms of edit-model objects for the Java tests: one "key=value" line per field, in a fixed order.
#pragma once

#include <memory>
#include <string>

namespace ZUCore {
class AnalyzeInfo;
class Element;
class ExportInfo;
struct PreviewInfo;
}  // namespace ZUCore

namespace jnitest {

std::string describeElement(const std::shared_ptr<ZUCore::Element>& element);
std::string describeExportInfo(const ZUCore::ExportInfo& info);
std::string describePreviewInfo(const ZUCore::PreviewInfo& info);
std::string describeAnalyzeInfo(const ZUCore::AnalyzeInfo& info);

}  // namespace jnitest
