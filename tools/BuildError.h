#pragma once
// The one way the sample-world builder refuses a description: a limit the
// program's readers check would be broken, so the build fails here instead of
// the program failing later on a file it cannot read.

#include <stdexcept>
#include <string>

namespace tools {

class BuildError : public std::runtime_error {
public:
    explicit BuildError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace tools
