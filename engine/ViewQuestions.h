#pragma once
// The asynchronous questions the program asks of a view: a script in the program's own script
// world, a message to the library its web process loads (engine/PendingWorkMessage.h), the data
// of a resource it loaded, a clear of its website data. Each answer reaches its callback from the
// main loop, inside the program's error report; none comes once the view is gone. Whether an
// answer still counts (a load later than the one it was asked in) is the asker's to judge by the
// ticket it kept (engine/core/Tickets.h).

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "engine/WebKitFacts.h"
#include "platform/GObjectPtr.h"

namespace kestrova {

struct ScriptResult {
    GObjectPtr<JSCValue> value;  // none when the script failed
    ErrorPtr error{nullptr, &g_error_free};
};

struct MessageResult {
    GObjectPtr<WebKitUserMessage> answer;  // none when the message was not answered
    ErrorPtr error{nullptr, &g_error_free};

    // What the answer carries, if it is of this type.
    GVariant* Parameters(const char* type) const;
};

struct ResourceData {
    bool fetched = false;                   // false when the data could not be had
    std::string_view bytes;                 // valid while the callback runs
    WebKitURIResponse* response = nullptr;  // the resource's answer, while the callback runs
};

class ViewQuestions {
public:
    explicit ViewQuestions(WebKitWebView* view);
    ViewQuestions(const ViewQuestions&) = delete;
    ViewQuestions& operator=(const ViewQuestions&) = delete;
    // Nothing asked comes back after this.
    ~ViewQuestions() { Cancel(); }
    // Nor after this: before the view is torn down, whose end fails what is still asked.
    void Cancel();

    // Runs `script` in the main frame, in the program's own script world.
    void Evaluate(const char* script, std::function<void(ScriptResult)> answered);
    // Calls the body of an async function there, its result awaited.
    void Call(const char* functionBody, std::function<void(ScriptResult)> answered);
    // Sends a message without parameters to the view's page in its web process.
    void Send(const char* message, std::function<void(MessageResult)> answered);
    // The data of a resource the view loaded.
    void FetchData(WebKitWebResource* resource, std::function<void(ResourceData)> answered);
    // Clears website data of the view's own store: whether it was cleared.
    void Clear(WebKitWebsiteDataTypes types, std::function<void(bool cleared)> answered);

private:
    WebKitWebView* const view_;
    const GObjectPtr<GCancellable> cancellable_;
};

}  // namespace kestrova
