#pragma once
// Byte-order helpers for the file records of this folder: the transfer record
// is little-endian (it is stored in project files), HP64000ABS files are
// big-endian. They are the system's shared helpers under this folder's names.

#include "platform/ByteOrder.h"

namespace byteorder {

using platform::GetBe16;
using platform::GetLe16;
using platform::GetLe32;
using platform::PutBe16;
using platform::PutLe16;
using platform::PutLe32;

}  // namespace byteorder
