#include "lzw/decoder.h"
#include "colorreduce/octree.h"
#include "platform/stream.h"
