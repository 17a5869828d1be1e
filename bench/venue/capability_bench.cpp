// ResolvePathTemplate over every action-group template of the shipped capability library (venue,
// user group, section, position, system groups, the composed traits of the nine classes) with the
// eight placeholders filled with GUIDs, against a hand-written scan that replaces the same tokens
// (first "[" to the next "]", looked up in the same table), in the same run. The two sides must
// give the same paths. Reports the time per template of each and their ratio.
// Run: build/bench/venue/capability_bench
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Collects the templates in a fixed order and keeps duplicates, so a path shared by several types
// or classes is resolved, and counted, once for each. An empty result means the library gave
// nothing, which the benchmark reports as an error.
std::vector<QString> ShippedTemplates()
{
    QFile file(QString::fromUtf8(MALVENT_RESOURCES_DIR) + "/device-definitions/capability-library.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A local library, gone on return. The strings pushed below are the vector's own, so they
    // outlive it.
    CapabilityLibraryService library;
    library.LoadCapabilityLibrary(QJsonDocument::fromJson(file.readAll()).object());
    std::vector<QString> templates;
    auto add = [&](const std::vector<ActionGroupTemplate>& list) {
        for (const ActionGroupTemplate& actionGroup : list)
            templates.push_back(actionGroup.pathTemplate);
    };
    add(library.GetVenueActionGroups());
    add(library.GetUserGroupActionGroups());
    add(library.GetSectionActionGroups());
    // The same three type numbers are used for positions, system groups and devices. Templates
    // that exist only under another type are not measured.
    for (int32_t type : {0, 1, 3}) {
        add(library.GetPositionActionGroups(type));
        add(library.GetSystemGroupActionGroups(type));
    }
    // Only the class name is used from each entry, so a class added to the table joins the run
    // without a change here.
    for (const auto& [className, traits] : library.ComposedTraitTable())
        for (int32_t type : {0, 1, 3})
            add(library.GetDeviceActionGroups(className, type));
    return templates;
}

// The baseline: one pass over the text, tokens looked up as they are found.
QString HandReplace(const QString& pathTemplate, const QHash<QString, QString>& placeholders)
{
    QString result;
    // Room for a few tokens to grow: "[CIRCUIT_GUID]" has 14 characters and its GUID 36, so each
    // adds 22. Two fit in the extra 64, while a third may cost a reallocation.
    result.reserve(pathTemplate.size() + 64);
    qsizetype at = 0;
    while (at < pathTemplate.size()) {
        // With no further bracket pair the loop ends, and the append after it copies the rest
        // unchanged.
        const qsizetype open = pathTemplate.indexOf(QLatin1Char('['), at);
        if (open < 0)
            break;
        // The nearest "]" closes the token even when another "[" lies between: "[A[POS_GUID]" is
        // looked up as "A[POS_GUID", not found, and copied as it stands.
        const qsizetype close = pathTemplate.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break;
        if (close == open + 1) { // "[]" is no token
            // Copies up to and including the "[" and goes on from the "]". For "a[]b" this appends
            // "a[" and sets at to 2, then the tail adds "]b".
            result.append(QStringView(pathTemplate).mid(at, close - at));
            at = close;
            continue;
        }
        result.append(QStringView(pathTemplate).mid(at, open - at));
        // An iterator lookup tells a missing name from one whose value is empty: the first leaves
        // the token in the text with its brackets, the second removes it.
        const auto value = placeholders.constFind(pathTemplate.mid(open + 1, close - open - 1));
        if (value != placeholders.constEnd())
            result.append(value.value());
        else
            result.append(QStringView(pathTemplate).mid(open, close - open + 1));
        // Continues after the token in the template, so brackets inside an inserted value are
        // never expanded.
        at = close + 1;
    }
    // Copies what follows the last token, or the whole template when it has none.
    result.append(QStringView(pathTemplate).mid(at));
    return result;
}

void BM_ResolvePathTemplate(benchmark::State& state)
{
    const std::vector<QString> templates = ShippedTemplates();
    if (templates.empty()) {
        state.SkipWithError("the shipped library could not be read");
        return;
    }
    const QHash<QString, QString> placeholders{
        {"CIRCUIT_GUID", "6f1c2a40-9d7e-4b0e-8a53-2f0c4d1e9b77"},
        {"SYM_CIRCUIT_GUID", "0b6a9c1e-5d2f-4e8a-9c3b-7d1e2f4a6b80"},
        {"POS_GUID", "3e7d9a2c-1b4f-4c6e-8d0a-5f2b7c9e1d43"},
        {"SYM_SET_GUID", "9a4c2e6f-8b1d-4f3a-a7c5-2e9d1b6f4a08"},
        {"SECTION_ID", "3e7d9a2c-1b4f-4c6e-8d0a-5f2b7c9e1d43_MAINS"},
        {"SYM_SECTION_ID", "9a4c2e6f-8b1d-4f3a-a7c5-2e9d1b6f4a08_MAINS"},
        {"SG_GUID", "c2d8e4f6-a1b3-4c5d-9e7f-1a2b3c4d5e6f"},
        {"USER_GROUP_GUID", "e5f7a9b1-c3d5-4e6f-8a9b-0c1d2e3f4a5b"},
    };
    // Runs before any timing and returns at the first difference, so no times are reported for
    // sides that disagree.
    for (const QString& pathTemplate : templates)
        if (CapabilityLibraryService::ResolvePathTemplate(pathTemplate, placeholders) !=
            HandReplace(pathTemplate, placeholders)) {
            state.SkipWithError("the two sides resolved a template differently");
            return;
        }
    Clock::duration serviceTime{}, handTime{};
    // Both sides add their result lengths here. With the DoNotOptimize after the loop, the
    // compiler has to keep the work of both.
    std::size_t length = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const QString& pathTemplate : templates)
            length += static_cast<std::size_t>(
                CapabilityLibraryService::ResolvePathTemplate(pathTemplate, placeholders).size());
        const auto t1 = Clock::now();
        for (const QString& pathTemplate : templates)
            length += static_cast<std::size_t>(HandReplace(pathTemplate, placeholders).size());
        const auto t2 = Clock::now();
        serviceTime += t1 - t0;
        handTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    benchmark::DoNotOptimize(length);
    // Never zero after a completed run, since an empty template list has already returned above.
    const double runs = static_cast<double>(state.iterations()) * static_cast<double>(templates.size());
    state.counters["templates"] = static_cast<double>(templates.size());
    state.counters["service_ns_per_template"] = Seconds(serviceTime) * 1e9 / runs;
    state.counters["hand_ns_per_template"] = Seconds(handTime) * 1e9 / runs;
    state.counters["ratio"] = Seconds(handTime) > 0 ? Seconds(serviceTime) / Seconds(handTime) : 0;
}
// The reported time is for one pass of the service over the whole template list. The time for a
// single template is in the counters.
BENCHMARK(BM_ResolvePathTemplate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
