// Shared pieces of the edit-model tests.
#pragma once

#include <gtest/gtest.h>

#include "editmodel/ZuCoreContext.h"

namespace editmodeltest {

// Every test starts and ends without a context singleton.
class EditModelTest : public ::testing::Test {
protected:
    void SetUp() override { ZUCore::ZuCoreContext::release(); }
    void TearDown() override { ZUCore::ZuCoreContext::release(); }
};

}  // namespace editmodeltest
