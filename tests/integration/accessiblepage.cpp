/*
 * Finds elements of a live page through the browser's accessibility tree and acts on them with
 * small JavaScript functions, each step being a command sent over the browser connection. A lookup
 * turns role and name into a tree node, then into a JavaScript object id, which is the handle that
 * reading, acting and nested lookups take. The acting methods share one path: wait for the
 * element, run a function on it, and turn its result into true or false. The tree must be switched
 * on before the first query, so the lookups do that themselves and remember it.
 */
#include "accessiblepage.h"

#include "testsupport/waitfor.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace PageTest {

namespace {

// A control that is not there yet (a view still loading) is waited for this long before acting.
constexpr int ActMs = 10000;

} // namespace

// The condition runs on the calling thread, so it may itself query the page, as WaitFor does.
bool WaitOnPage(const std::function<bool()>& done, int timeoutMs)
{
    return TestSupport::WaitFor(
        [&] {
            // Events come before the look, so that the condition sees what they changed. The 20 ms
            // cap keeps a busy event queue from holding up the next look.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        std::chrono::milliseconds(timeoutMs));
}

bool AccessiblePage::Ready()
{
    // The accessibility tree is computed once its domain is on; node lookups need the DOM's.
    if (!enabled)
        enabled =
            !browser.Call("DOM.enable").contains("error") && !browser.Call("Accessibility.enable").contains("error");
    // An error reply to either command leaves this false, and the next lookup sends both again.
    return enabled;
}

std::optional<PageElement> AccessiblePage::Find(const QString& role, const QString& name,
                                                const std::optional<PageElement>& within)
{
    if (!Ready())
        return std::nullopt;
    QString root;
    if (within) {
        root = within->objectId;
    } else {
        const QJsonObject document = browser.Call("Runtime.evaluate", {{"expression", "document"}});
        root = document.value("result").toObject().value("result").toObject().value("objectId").toString();
    }
    if (root.isEmpty())
        return std::nullopt;
    // The query covers the subtree under the root object, which is how `within` narrows the
    // search.
    const QJsonObject found =
        browser.Call("Accessibility.queryAXTree", {{"objectId", root}, {"accessibleName", name}, {"role", role}});
    for (const QJsonValue& node : found.value("result").toObject().value("nodes").toArray()) {
        const QJsonObject entry = node.toObject();
        // Ignored nodes are not exposed to assistive technology, and a node without a DOM id could
        // not be resolved to an element below.
        if (entry.value("ignored").toBool() || !entry.contains("backendDOMNodeId"))
            continue;
        // Functions are called on object ids, not on DOM node ids, hence this second round trip. A
        // node that no longer resolves is passed over for the next match.
        const QJsonObject resolved =
            browser.Call("DOM.resolveNode", {{"backendNodeId", entry.value("backendDOMNodeId").toInt()}});
        const QString objectId =
            resolved.value("result").toObject().value("object").toObject().value("objectId").toString();
        if (!objectId.isEmpty())
            return PageElement{objectId};
    }
    return std::nullopt;
}

// Looks once, without waiting, and does not resolve the nodes. Of three matches, one ignored and
// one without a DOM node, it counts 2, while Find has a single candidate.
int AccessiblePage::Count(const QString& role, const QString& name, const std::optional<PageElement>& within)
{
    if (!Ready())
        return 0;
    QString root = within ? within->objectId : QString();
    if (root.isEmpty()) {
        const QJsonObject document = browser.Call("Runtime.evaluate", {{"expression", "document"}});
        root = document.value("result").toObject().value("result").toObject().value("objectId").toString();
    }
    const QJsonObject found =
        browser.Call("Accessibility.queryAXTree", {{"objectId", root}, {"accessibleName", name}, {"role", role}});
    int count = 0;
    for (const QJsonValue& node : found.value("result").toObject().value("nodes").toArray())
        if (!node.toObject().value("ignored").toBool())
            ++count;
    return count;
}

std::optional<PageElement> AccessiblePage::WaitFor(const QString& role, const QString& name,
                                                   const std::optional<PageElement>& within, int timeoutMs)
{
    std::optional<PageElement> element;
    WaitOnPage(
        [&] {
            // Each look overwrites the last result, so after a timeout the element is empty.
            element = Find(role, name, within);
            return element.has_value();
        },
        timeoutMs);
    return element;
}

std::optional<PageElement> AccessiblePage::Closest(const PageElement& element, const QString& selector)
{
    // Not sent through Run, which asks for results by value: an element has to come back as an
    // object id to be used further.
    const QJsonObject reply =
        browser.Call("Runtime.callFunctionOn", {{"objectId", element.objectId},
                                                {"functionDeclaration", "function (s) { return this.closest(s); }"},
                                                {"arguments", QJsonArray{QJsonObject{{"value", selector}}}}});
    const QJsonObject result = reply.value("result").toObject().value("result").toObject();
    const QString objectId = result.value("objectId").toString();
    // closest() gives null when nothing matches, and null carries no object id.
    if (objectId.isEmpty())
        return std::nullopt;
    return PageElement{objectId};
}

QJsonValue AccessiblePage::Run(const PageElement& element, const QString& function, const QJsonArray& args,
                               QString* error)
{
    QJsonArray arguments;
    for (const QJsonValue& arg : args)
        arguments.append(QJsonObject{{"value", arg}});
    // The function's result must be expressible as JSON. With the promise awaited, a rejection is
    // reported like a thrown exception, and the user gesture flag lets the page treat the call as
    // started by a user.
    const QJsonObject reply = browser.Call("Runtime.callFunctionOn", {{"objectId", element.objectId},
                                                                      {"functionDeclaration", function},
                                                                      {"arguments", arguments},
                                                                      {"returnByValue", true},
                                                                      {"awaitPromise", true},
                                                                      {"userGesture", true}});
    const QJsonObject result = reply.value("result").toObject();
    QString failure;
    if (reply.isEmpty())
        failure = "the browser did not answer";
    else if (reply.contains("error"))
        failure = reply.value("error").toObject().value("message").toString();
    else if (result.contains("exceptionDetails"))
        failure =
            result.value("exceptionDetails").toObject().value("exception").toObject().value("description").toString();
    // Written on success too, as an empty string, so a message from an earlier call does not
    // linger.
    if (error)
        *error = failure;
    // Undefined converts to false and to an empty string, so the callers below need no separate
    // error check.
    return failure.isEmpty() ? result.value("result").toObject().value("value") : QJsonValue(QJsonValue::Undefined);
}

bool AccessiblePage::Click(const QString& role, const QString& name, const std::optional<PageElement>& within)
{
    const auto element = WaitFor(role, name, within, ActMs);
    return element &&
           Run(*element, "function () { if (this.disabled) return false; "
                         "this.scrollIntoView({block: 'nearest'}); this.focus(); this.click(); return true; }")
               .toBool();
}

bool AccessiblePage::Fill(const QString& role, const QString& name, const QString& text,
                          const std::optional<PageElement>& within)
{
    const auto element = WaitFor(role, name, within, ActMs);
    // Replaces the whole content: "x" over "abc" leaves "x". The value is set before the events so
    // that listeners read the new one, and the events bubble to reach listeners on ancestors.
    return element && Run(*element,
                          "function (text) { if (this.disabled) return false; this.focus(); this.value = text; "
                          "this.dispatchEvent(new Event('input', {bubbles: true})); "
                          "this.dispatchEvent(new Event('change', {bubbles: true})); return true; }",
                          {text})
                          .toBool();
}

bool AccessiblePage::Choose(const QString& name, const QString& option, const std::optional<PageElement>& within)
{
    const auto element = WaitFor("combobox", name, within, ActMs);
    // Needs a native select, as it reads `options`. The first prefix match in list order wins:
    // with "Group 10" listed before "Group 1", asking for "Group 1" picks "Group 10".
    return element && Run(*element,
                          "function (text) { const o = Array.from(this.options).find(o => o.text.startsWith(text)); "
                          "if (!o || this.disabled) return false; this.focus(); this.value = o.value; "
                          "this.dispatchEvent(new Event('input', {bubbles: true})); "
                          "this.dispatchEvent(new Event('change', {bubbles: true})); return true; }",
                          {option})
                          .toBool();
}

bool AccessiblePage::Slide(const QString& name, double value, const std::optional<PageElement>& within)
{
    const auto element = WaitFor("slider", name, within, ActMs);
    // A range input clamps the value to its limits and snaps it to its step, and the result is
    // still true. With a maximum of 10, sliding to 12 leaves 10.
    return element && Run(*element,
                          "function (v) { if (this.disabled) return false; this.focus(); this.value = String(v); "
                          "this.dispatchEvent(new Event('input', {bubbles: true})); "
                          "this.dispatchEvent(new Event('change', {bubbles: true})); return true; }",
                          {value})
                          .toBool();
}

QString AccessiblePage::Text(const QString& role, const QString& name, const std::optional<PageElement>& within)
{
    // A single look, unlike the acting methods; wait for the element first if it may still be
    // loading. An empty answer can also mean an empty field.
    const auto element = Find(role, name, within);
    if (!element)
        return {};
    return Run(*element, "function () { return (this instanceof HTMLInputElement || this instanceof HTMLSelectElement "
                         "|| this instanceof HTMLTextAreaElement) ? String(this.value) : this.textContent; }")
        .toString();
}

} // namespace PageTest
