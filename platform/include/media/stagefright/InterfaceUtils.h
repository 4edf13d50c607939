// The platform media framework's adapters between service interfaces and local objects.
#pragma once

#include <media/DataSource.h>
#include <media/IDataSource.h>

namespace android {

// A local data source reading through the service's one; null for a null source.
sp<DataSource> CreateDataSourceFromIDataSource(const sp<IDataSource>& source);

}  // namespace android
