// Text forms of edit-model objects for the Java tests: one "key=value" line per field, in a fixed order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ZUCore {
class AnalyzeInfo;
class DoodlePoint;
class DoodleStroke;
class Element;
class ExportInfo;
struct PreviewInfo;
}  // namespace ZUCore

namespace jnitest {

std::string describeElement(const std::shared_ptr<ZUCore::Element>& element);
std::string describeExportInfo(const ZUCore::ExportInfo& info);
std::string describePreviewInfo(const ZUCore::PreviewInfo& info);
std::string describeAnalyzeInfo(const ZUCore::AnalyzeInfo& info);
// "pen,color,size,mosaic,auto|manual,pattern,points" with the points as describePoints gives them.
std::string describeStroke(const ZUCore::DoodleStroke& stroke);
// "x:y:pressure:tanX:tanY:timeStamp" per point, joined by "|".
std::string describePoints(const std::vector<std::shared_ptr<ZUCore::DoodlePoint>>& points);

}  // namespace jnitest
