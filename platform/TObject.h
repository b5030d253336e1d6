#pragma once

#include <functional>

// The common base of the components, so that a handler can be told which one raised an event.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event of a control, bound by the window to one of its handlers; the control calls it with
// itself as the sender. Every event of the platform layer is one of these.
using TNotifyEvent = std::function<void(TObject* Sender)>;
