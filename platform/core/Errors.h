#pragma once
// The failures that handlers raise and the standard error report shows. Display-free, so the
// logic that raises them builds and tests without a window.

#include <stdexcept>
#include <string>

namespace kestrova {

// Every failure the program reports; the message is raw bytes, shown as the report's text.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A position outside a list or a row's sub-items.
class EListError : public Exception {
public:
    explicit EListError(int index)
        : Exception("List index out of bounds (" + std::to_string(index) + ")") {}
};

// The browser component could not do what was asked of it.
class EOleError : public Exception {
public:
    using Exception::Exception;
    static EOleError MethodNotSupported(const std::string& member) {
        return EOleError("Method '" + member + "' not supported by automation object");
    }
};

class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& absolutePath, const std::string& systemText)
        : Exception("Cannot create file \"" + absolutePath + "\". " + systemText) {}
};

class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& absolutePath, const std::string& systemText)
        : Exception("Cannot open file \"" + absolutePath + "\". " + systemText) {}
};

class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
};

class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception("Unable to insert a line") {}
};

}  // namespace kestrova
