#include "support/ScriptedEngine.h"

#include "platform/ErrorReport.h"

void ScriptedEngine::Complete(const std::string& bodyHtml) {
    kestrova::DocumentSnapshot page;
    page.bodyHtml = bodyHtml;
    CompleteWith(std::move(page));
}

void ScriptedEngine::CompleteWithoutBody() {
    kestrova::DocumentSnapshot page;
    page.hasBody = false;
    CompleteWith(std::move(page));
}

void ScriptedEngine::CompleteWith(kestrova::DocumentSnapshot page) {
    document_ = std::move(page);
    // As the real engine does: a failing handler ends in the standard error report.
    kestrova::GuardCallback([&] { onDocumentComplete("http://scripted/"); });
}
