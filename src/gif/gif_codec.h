#pragma once
// The GIF kind as the rest of the program asks after it: TGIFImage's
// signature rule, what `info` tells of a document, and the damage its
// reader gets past.

#include "platform/picture_codec.h"

// accepts is the header's own signature rule (IsGIFSignature, at the start
// or kSignatureSlack bytes in); describe loads the document and tells its
// screen, its frames with their extensions, and the warnings of the load.
const PictureCodec& GifCodec();
