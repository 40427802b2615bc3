#pragma once
#include "platform/palette.h"
