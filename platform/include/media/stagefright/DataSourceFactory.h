// The platform media framework's data-source factory (also under <datasource/DataSourceFactory.h>).
#pragma once

#include <datasource/DataSourceFactory.h>
