// The platform media framework's data source (also under <media/DataSource.h>).
#pragma once

#include <media/DataSource.h>
