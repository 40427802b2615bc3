#include "gif/gif_image.h"
#include "lzw/decoder.h"
#include <app/directions.h>
