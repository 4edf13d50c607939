#include <datasource/DataSourceFactory.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace data_source_factory_test {

using android::DataSource;
using android::DataSourceFactory;
using android::sp;

namespace {

struct PathCase {
    const char* name;
    const char* kind;  // "file", "pipe", "directory" or a path of the system
    bool opens;
};

class DataSourceFactoryPath : public ::testing::TestWithParam<PathCase> {};

// A path opens as a source only when it names a regular file; anything else is refused at once, a named pipe
// that nobody writes to included.
TEST_P(DataSourceFactoryPath, OpensOnlyRegularFilesWithoutWaiting) {
    const PathCase& c = GetParam();
    const std::string kind = c.kind;
    testsupport::NamedPipe pipe(std::string(c.name) + ".pipe");
    std::string path = testsupport::tempDir() + "/" + c.name;
    if (kind == "file") {
        std::ofstream(path, std::ios::binary) << "not media, but bytes";
    } else if (kind == "pipe") {
        path = pipe.path();
    } else if (kind == "directory") {
        std::filesystem::create_directories(path);
    } else {
        path = kind;
    }
    for (const std::string& uri : {path, "file://" + path}) {
        sp<DataSource> source;
        EXPECT_TRUE(pipe.returnsWithin(
                [&] { source = DataSourceFactory::getInstance()->CreateFromURI(nullptr, uri.c_str()); }))
                << uri << " blocked the caller";
        EXPECT_EQ(c.opens, source != nullptr) << uri;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataSourceFactoryPath,
                         ::testing::Values(PathCase{"RegularFile", "file", true},
                                           PathCase{"NamedPipe", "pipe", false},
                                           PathCase{"Directory", "directory", false},
                                           PathCase{"CharacterDevice", "/dev/zero", false}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace data_source_factory_test
