#include "app/DisplayPace.h"

#include <utility>
#include <vector>

namespace {

int depth = 0;
std::vector<std::function<void()>> atEnd;

}  // namespace

CDisplayPace::CDisplayPace() {
    ++depth;
}

CDisplayPace::~CDisplayPace() {
    if (--depth != 0) return;
    // Work may add work: take the list first.
    for (const std::function<void()>& work : std::exchange(atEnd, {})) work();
}

bool CDisplayPace::Active() {
    return depth > 0;
}

void CDisplayPace::AtEnd(std::function<void()> work) {
    if (depth == 0) {
        work();
    } else {
        atEnd.push_back(std::move(work));
    }
}
