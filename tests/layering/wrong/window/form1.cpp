#include "window/form1.h"
#include "app/directions.h"
#include "cli/options.h"
#include "form1.h"
