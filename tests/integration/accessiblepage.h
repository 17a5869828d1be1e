#pragma once
// The page as assistive technology sees it, for tests that act as a user would: controls are
// found by their role and accessible name in the browser's own accessibility tree (a button
// "Identify", a slider "Gain"), optionally within another element found the same way (the row of
// a loudspeaker, the group "Output"), and then clicked, filled or read. Test thread only.

#include "headlesschromium.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace PageTest {

// An element of the page, by its object id in the page's JavaScript world; valid until the page
// navigates.
struct PageElement {
    QString objectId;
};

// Polls the condition, running the test thread's events between looks, until it holds; false
// when the time ran out first.
bool WaitOnPage(const std::function<bool()>& done, int timeoutMs = 20000);

class AccessiblePage {
public:
    explicit AccessiblePage(HeadlessChromium& browser) : browser(browser) {}

    // The first element (in document order) whose computed role and accessible name are these,
    // inside `within` (the whole document when absent); none when there is no such element.
    std::optional<PageElement> Find(const QString& role, const QString& name,
                                    const std::optional<PageElement>& within = std::nullopt);
    // How many there are.
    int Count(const QString& role, const QString& name, const std::optional<PageElement>& within = std::nullopt);
    // Polls until there is one.
    std::optional<PageElement> WaitFor(const QString& role, const QString& name,
                                       const std::optional<PageElement>& within = std::nullopt, int timeoutMs = 10000);

    // The nearest ancestor (or the element itself) that matches the CSS selector: the row of a
    // row header, say.
    std::optional<PageElement> Closest(const PageElement& element, const QString& selector);

    // Runs `function (...args) { ... }` with `this` being the element; its value (promises awaited).
    QJsonValue Run(const PageElement& element, const QString& function, const QJsonArray& args = {},
                   QString* error = nullptr);

    // What a user does, on the element once it is there (waited for a few seconds). Each returns
    // false when it did not come, or the act failed (a disabled control, say).
    bool Click(const QString& role, const QString& name, const std::optional<PageElement>& within = std::nullopt);
    // Types the text into a text field, number field or search box, as input events do, then
    // commits it (a change event).
    bool Fill(const QString& role, const QString& name, const QString& text,
              const std::optional<PageElement>& within = std::nullopt);
    // Chooses the option whose text starts with `option` in a list box ("combobox").
    bool Choose(const QString& name, const QString& option, const std::optional<PageElement>& within = std::nullopt);
    // A slider moved to the value and let go.
    bool Slide(const QString& name, double value, const std::optional<PageElement>& within = std::nullopt);
    // The element's text, or its value for a field; empty when it is not there.
    QString Text(const QString& role, const QString& name, const std::optional<PageElement>& within = std::nullopt);

private:
    bool Ready();

    HeadlessChromium& browser;
    bool enabled = false;
};

} // namespace PageTest
