#pragma once
// What a link step reports: 1 with LinkErrorFlag 0 when it went through, 0
// with LinkErrorFlag 1 when it failed or timed out. Every link says it the
// same way, so a caller can rely on either.

#include "foundation/SystemSettings.h"

namespace linkstep {

inline int Succeed() {
    SystemSettings.LinkErrorFlag = 0;
    return 1;
}

inline int Fail() {
    SystemSettings.LinkErrorFlag = 1;
    return 0;
}

inline int Result(bool ok) {
    return ok ? Succeed() : Fail();
}

}  // namespace linkstep
