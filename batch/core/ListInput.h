#pragma once
// The two lists, read by the lists' own reader, refused with a message where they cannot serve.

#include <string>

#include "platform/core/LineList.h"

namespace kestrova::batch {

// `what` names the list in messages ("sites", "terms"). Throws BadInput for a file that cannot
// be read (missing, a folder, a FIFO), one that is no text (a NUL byte, a UTF-16 or UTF-32
// byte-order mark: the reader would cut or garble it), or one that holds no entry.
LineList ReadList(const std::string& fileName, const std::string& what);

}  // namespace kestrova::batch
