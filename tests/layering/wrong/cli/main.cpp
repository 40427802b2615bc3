#include "cli/options.h"
#include "app/directions.h"
#include "platform/stream.h"
#include "window/form1.h"
