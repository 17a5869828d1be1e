/*
 * Reduces the values of a list of bindings to one number or text, by a different rule in each
 * class. Bindings are read during the call, and options are parsed once, in the constructors. An
 * empty list has a defined result in each rule, mostly 0 or an empty text, but 1 for the "and"
 * rule. Where a string binding has no numeric reading, the max and voltage rules skip it and the
 * mode rule leaves a tie as it stands.
 */
#include "inputrules.h"

#include "actiongroupbinding.h"

#include "controlapi/caslogging.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

// Whole numbers that fit 32 bits as they are; any other number 0.
int WholeOrZero(double number)
{
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined behaviour. So 3 gives 3, while 2.5 and 3e9 both give 0.
    if (std::isfinite(number) && number == std::trunc(number) && number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max())
        return static_cast<int>(number);
    return 0;
}

// Halves round away from zero: 0.125 to 2 decimals is scaled to 12.5, rounded to 13 and returned
// as 0.13.
double RoundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // More decimals than a double holds change nothing (and would overflow to infinity).
    if (!std::isfinite(scale) || !std::isfinite(scaled))
        return value;
    return std::round(scaled) / scale;
}

// Reorder tables longer than this come from no real request; the option is then ignored.
constexpr qsizetype MaxReorderEntries = 4096;

// The numeric reading of a string binding, or nothing (logged) when its text is no number.
std::optional<double> Reading(const StringActionGroupBinding* binding, const char* function)
{
    // GetNumericValue throws when the text cannot be read as a number. Catching it here, per
    // binding, lets the caller go on with the remaining ones.
    try {
        return binding->GetNumericValue();
    } catch (const std::exception&) {
        CAS_LOG(Warning, function,
                ("Failed to convert string parameter to a numeric value, skipping " + binding->GetGuid() + " : " +
                 binding->GetPath())
                    .toStdString());
        return std::nullopt;
    }
}

} // namespace

// ---------------------------------------------------------------- average

double AverageInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    // Without this an empty list would divide 0 by 0 and give NaN.
    if (bindings.empty())
        return 0;
    double sum = 0;
    for (const NumericActionGroupBinding* binding : bindings)
        sum += binding->GetNumericValue();
    return sum / static_cast<double>(bindings.size());
}

// ---------------------------------------------------------------- mode

double ModeInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    // The map keeps its keys sorted, which the tie break below relies on. For 5, 2, 5, 2 both
    // counts are 2; 2 is visited first and 5 then replaces it.
    std::map<double, int> counts;
    for (const NumericActionGroupBinding* binding : bindings) {
        const double value = binding->GetNumericValue();
        ++counts[value == 0 ? 0.0 : value]; // -0 and 0 are one value
    }
    double best = 0;
    int bestCount = 0;
    // Ascending values: an equal count later means a greater value, which wins.
    for (const auto& [value, count] : counts) {
        if (count >= bestCount) {
            best = value;
            bestCount = count;
        }
    }
    return best;
}

// The most frequent text wins. Each distinct text keeps its most recently updated binding as
// representative, and a tie in count goes to the text whose representative has the greater numeric
// reading.
QString ModeInputRule::ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const
{
    struct Tally {
        int count = 0;
        const StringActionGroupBinding* representative = nullptr;
    };
    std::vector<std::pair<QString, Tally>> tallies; // in order of first appearance
    std::unordered_map<QString, std::size_t> positions;
    for (const StringActionGroupBinding* binding : bindings) {
        const QString text = binding->GetStringValue();
        // The index stored for a new text is the size of tallies before the push, which is where
        // its entry lands. For a known text emplace changes nothing and returns the index stored
        // earlier.
        const auto [position, fresh] = positions.emplace(text, tallies.size());
        if (fresh) {
            tallies.push_back({text, Tally{1, binding}});
            continue;
        }
        Tally& tally = tallies[position->second].second;
        ++tally.count;
        if (binding->GetLastUpdateTime() > tally.representative->GetLastUpdateTime())
            tally.representative = binding;
    }
    if (tallies.empty())
        return QString();
    std::size_t winner = 0;
    for (std::size_t i = 1; i < tallies.size(); ++i) {
        const Tally& candidate = tallies[i].second;
        const Tally& current = tallies[winner].second;
        if (candidate.count > current.count) {
            winner = i;
        } else if (candidate.count == current.count) {
            // Tied texts compare as numbers, so a reading of 10 beats 9 although "10" sorts before
            // "9" as text. If either has no reading, or the readings are equal, the current winner
            // stays, which is the one that appeared earlier.
            try {
                if (candidate.representative->GetNumericValue() > current.representative->GetNumericValue())
                    winner = i;
            } catch (const std::exception&) {
                CAS_LOG(Warning, "ModeInputRule::ApplyRule",
                        "Failed to convert string parameters to numeric values for modal tie break");
            }
        }
    }
    return tallies[winner].first;
}

// ---------------------------------------------------------------- max

MaxInputRule::MaxInputRule(const QJsonObject& ruleOptions)
{
    const QJsonValue figures = ruleOptions.value("sigFigs");
    // The value is used as a count of decimals after the point: with 2, 3.14159 becomes 3.14. A
    // negative number turns rounding off, and a fraction such as 2.5 counts as 0 decimals.
    if (figures.isDouble())
        sigFigs = WholeOrZero(figures.toDouble());
    const QJsonValue order = ruleOptions.value("reorder");
    if (order.isArray() && order.toArray().size() <= MaxReorderEntries) {
        const QJsonArray entries = order.toArray();
        std::vector<int> table;
        table.reserve(static_cast<std::size_t>(entries.size()));
        bool allNumbers = true;
        for (const QJsonValue& entry : entries) {
            // One entry that is no number discards the whole table, since leaving out just that
            // entry would shift the ranks of the values after it.
            if (!entry.isDouble()) {
                allNumbers = false;
                break;
            }
            table.push_back(WholeOrZero(entry.toDouble()));
        }
        if (allNumbers)
            reorder = std::move(table);
    }
}

// The number by which the max rule compares a value. With the table 0, 2, 1 the value 1 ranks 2
// and the value 2 ranks 1, so 1 beats 2. The value is truncated to find its entry, so 1.9 uses
// entry 1; a value outside the table ranks as itself.
double MaxInputRule::Rank(double value) const
{
    if (!reorder.empty() && std::isfinite(value) && value > -1.0 && value < static_cast<double>(reorder.size())) {
        const int index = static_cast<int>(value);
        if (index >= 0)
            return reorder[static_cast<std::size_t>(index)];
    }
    return value;
}

// Ranks decide the winner, but the result is the winner's own value, not its rank. Of equal ranks
// the first binding wins.
double MaxInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    if (bindings.empty())
        return 0;
    double winner = bindings.front()->GetNumericValue();
    double winnerRank = Rank(winner);
    for (std::size_t i = 1; i < bindings.size(); ++i) {
        const double value = bindings[i]->GetNumericValue();
        const double rank = Rank(value);
        if (rank > winnerRank) {
            winner = value;
            winnerRank = rank;
        }
    }
    return sigFigs >= 0 ? RoundTo(winner, sigFigs) : winner;
}

QString MaxInputRule::ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const
{
    const StringActionGroupBinding* winner = nullptr;
    double winnerRank = 0;
    for (const StringActionGroupBinding* binding : bindings) {
        const std::optional<double> reading = Reading(binding, "MaxInputRule::ApplyRule");
        if (!reading)
            continue;
        const double rank = Rank(*reading);
        // The first readable binding is taken whatever its rank, so negative ranks can win. On an
        // equal rank the earlier binding stays, unless its text is empty; then the later one takes
        // over.
        if (!winner || rank > winnerRank ||
            (std::fabs(rank - winnerRank) < DBL_EPSILON && winner->GetStringValue().isEmpty())) {
            winner = binding;
            winnerRank = rank;
        }
    }
    // Reached when the list is empty or no binding had a numeric reading.
    if (!winner)
        return QStringLiteral("0");
    const QString text = winner->GetStringValue();
    if (sigFigs < 0)
        return text;
    // Only the part before the first blank is rounded, and the rest is put back with its blank.
    // With 2 decimals "12.3456 dB" becomes "12.35 dB". If the first part does not parse as a
    // number, the text is returned unchanged.
    const int blank = text.indexOf(' ');
    const QString number = blank < 0 ? text : text.left(blank);
    const QString suffix = blank < 0 ? QString() : text.mid(blank);
    double parsed = 0;
    if (ParseLeadingNumber(number, parsed) != NumberParse::Ok)
        return text;
    // Decimals past what a double holds add only zeros; bounded so the text stays small.
    if (sigFigs > 340)
        return text;
    // The largest double has 309 digits before the point, so 400 characters beyond the decimals
    // leave room for them, the sign, the point and the terminator.
    std::vector<char> formatted(static_cast<std::size_t>(sigFigs) + 400);
    const int written = std::snprintf(formatted.data(), formatted.size(), "%.*f", sigFigs, RoundTo(parsed, sigFigs));
    if (written < 0 || static_cast<std::size_t>(written) >= formatted.size())
        return text;
    return QString::fromLatin1(formatted.data()) + suffix;
}

// ---------------------------------------------------------------- equal

EqualInputRule::EqualInputRule(const QJsonObject& ruleOptions) : inequalityResponse(QString::fromUtf8("\u2014"))
{
    // Once the key is present its value replaces the dash, even an empty text. A value that is not
    // a string reads as empty.
    if (ruleOptions.contains("inequalityResponse"))
        inequalityResponse = ruleOptions.value("inequalityResponse").toString();
}

// The texts are compared exactly, so "1" and "1.0" count as unequal even though they are the same
// number.
QString EqualInputRule::ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const
{
    if (bindings.empty())
        return QString();
    const QString first = bindings.front()->GetStringValue();
    for (std::size_t i = 1; i < bindings.size(); ++i) {
        if (bindings[i]->GetStringValue() != first)
            return inequalityResponse;
    }
    return first;
}

// ---------------------------------------------------------------- voltage

VoltageInputRule::VoltageInputRule()
{
    CAS_LOG(Debug, "VoltageInputRule::VoltageInputRule", "VoltageInputRule constructed");
}

// Picks the value that most needs showing. Rounded values fall into three bands: outside (below 90
// or above 260), margin (90 to 94 and 250 to 260) and nominal (95 to 249). Any outside value goes
// before a margin one, and any margin value before a nominal one.
double VoltageInputRule::Select(const std::vector<double>& values)
{
    std::optional<double> outsideLow, outsideHigh, marginHigh, nominal;
    double nominalDistance = 0;
    for (const double value : values) {
        const double rounded = std::round(value);
        // Readings that round to less than 1 are ignored, as are NaN and infinity: 0.4 is dropped,
        // while 0.5 rounds to 1 and counts as outside.
        if (!std::isfinite(rounded) || rounded < 1)
            continue;
        if (rounded < 90 || rounded > 260) {
            if (!outsideLow || rounded < *outsideLow)
                outsideLow = rounded;
            if (!outsideHigh || rounded > *outsideHigh)
                outsideHigh = rounded;
        } else if (rounded <= 94 || rounded >= 250) {
            if (!marginHigh || rounded > *marginHigh)
                marginHigh = rounded;
        } else {
            // Among nominal values the one nearest 172 wins, and the first seen on equal distance:
            // 170 then 174 gives 170.
            const double distance = std::fabs(rounded - 172);
            if (!nominal || distance < nominalDistance) {
                nominal = rounded;
                nominalDistance = distance;
            }
        }
    }
    // The two outside limits are set together, so testing one covers both. If all outside values
    // lie above 260 the highest is returned, if all lie below 90 the lowest. With both kinds the
    // greater excess wins: 80 and 265 are 10 and 5 out, giving 80. An equal excess, as with 80 and
    // 270, gives the high one.
    if (outsideLow) {
        const double lo = *outsideLow, hi = *outsideHigh;
        if (lo >= 90)
            return hi;
        if (hi <= 260)
            return lo;
        return 90 - lo > hi - 260 ? lo : hi;
    }
    if (marginHigh)
        return *marginHigh;
    if (nominal)
        return *nominal;
    return 0;
}

double VoltageInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    std::vector<double> values;
    values.reserve(bindings.size());
    for (const NumericActionGroupBinding* binding : bindings)
        values.push_back(binding->GetNumericValue());
    return std::round(Select(values));
}

// Bindings without a numeric reading are left out. If none remain, Select returns 0 and the text
// is "0 V".
QString VoltageInputRule::ApplyRule(const std::vector<StringActionGroupBinding*>& bindings) const
{
    std::vector<double> values;
    values.reserve(bindings.size());
    for (const StringActionGroupBinding* binding : bindings) {
        if (const std::optional<double> reading = Reading(binding, "VoltageInputRule::ApplyRule"))
            values.push_back(*reading);
    }
    // Whole volts, truncated; a value past what an integer holds is written as it is.
    return QString::number(std::trunc(Select(values)), 'f', 0) + " V";
}

// ---------------------------------------------------------------- or, and, DNF

double OrInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    // Values within 1e-9 of zero count as off, so tiny rounding residue does not switch the result
    // on; negative values beyond that count as on.
    for (const NumericActionGroupBinding* binding : bindings) {
        if (std::fabs(binding->GetNumericValue()) > 1e-9)
            return 1;
    }
    return 0;
}

// A value counts as on only if it rounds to 1, so 0.5 and 1.4 pass while 2 and -1 fail. An empty
// list gives 1.
double AndInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    for (const NumericActionGroupBinding* binding : bindings) {
        if (std::round(binding->GetNumericValue()) != 1)
            return 0;
    }
    return 1;
}

// An "or" of "and" terms: bindings of one device whose paths agree up to the last slash form a
// term, and one term with all its members non-zero is enough. With a/x = 1, a/y = 0 and b/x = 1 on
// one device, term a fails and term b holds, so the result is 1.
double DNFInputRule::ApplyRule(const std::vector<NumericActionGroupBinding*>& bindings) const
{
    // (device, prefix) -> leaf -> binding; a later binding with the same leaf replaces the earlier.
    std::map<std::pair<QString, QString>, std::map<QString, const NumericActionGroupBinding*>> terms;
    for (const NumericActionGroupBinding* binding : bindings) {
        const QString path = binding->GetPath();
        const int slash = path.lastIndexOf('/');
        // A path without a slash has no prefix to group by and takes no part; if no binding has
        // one, the result is 0.
        if (slash < 0)
            continue;
        terms[{binding->GetIdentifier().deviceId, path.left(slash)}][path.mid(slash + 1)] = binding;
    }
    for (const auto& [term, members] : terms) {
        // Starting from true is sound because a term exists only once a binding has been put in
        // it, so no term can hold for lack of members.
        bool all = true;
        for (const auto& [leaf, binding] : members) {
            // Written as a negated comparison so that NaN, which compares false, fails the term.
            if (!(std::fabs(binding->GetNumericValue()) > DBL_EPSILON)) {
                all = false;
                break;
            }
        }
        if (all)
            return 1;
    }
    return 0;
}
