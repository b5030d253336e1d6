#include "support/ScriptedEngine.h"

#include "platform/ErrorReport.h"

void ScriptedEngine::Complete(const std::string& bodyHtml) {
    document_ = kestrova::DocumentSnapshot{true, bodyHtml, {}, {}};
    // As the real engine does: a failing handler ends in the standard error report.
    kestrova::GuardCallback([&] { onDocumentComplete("http://scripted/"); });
}

void ScriptedEngine::CompleteWithoutBody() {
    document_ = kestrova::DocumentSnapshot{false, {}, {}, {}};
    kestrova::GuardCallback([&] { onDocumentComplete("http://scripted/"); });
}
