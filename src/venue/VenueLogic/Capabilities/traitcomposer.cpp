/*
 * Merges the traits a device class lists into one set of tables, then checks that the
 * contribution-group references in them resolve. The check runs on the merged result because a
 * capability from one trait may refer to a group supplied by another. Problems go to the log and
 * neither stop the work nor come back to the caller as a failure.
 */
#include "VenueLogic/Capabilities/traitcomposer.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <string>

using TavrinShared::FormatLogMessage;

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

// Copies every entry of one table into the composition's, logging a name already there.
template <class Table>
void JoinTable(const Table& from, Table& into, const char* what, const QString& className, const QString& traitName)
{
    for (const auto& [name, entry] : from) {
        // Must come before the assignment below, or every entry would look like a conflict. Keys
        // are unique within one trait, so a hit means an earlier trait, or the same trait listed
        // twice, brought the name. The message names only the trait being joined now.
        if (into.count(name))
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::composeTraits",
                       FormatLogMessage("Conflict: {} '{}' defined in multiple traits for device '{}' (traits: {})",
                                        what, S(name), S(className), S(traitName)));
        // The later trait wins with its whole entry: if the first gives "x" the paths [p1] and the
        // second [p2], the result holds [p2] alone.
        into[name] = entry;
    }
}

} // namespace

ComposedTraits TraitComposer::Compose(const QStringList& traitNames, const QString& className) const
{
    ComposedTraits composed;
    // Keeps the list as given, so it may name traits that contributed nothing.
    composed.ampTraits = traitNames;
    TAVRIN_LOG(Debug, "CapabilityLibraryService::composeTraits",
               FormatLogMessage("Composing traits for device {} from {} trait(s)", S(className), traitNames.size()));
    for (const QString& traitName : traitNames) {
        const auto found = traits.find(traitName);
        if (found == traits.end()) {
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::composeTraits",
                       FormatLogMessage("Trait '{}' referenced by device '{}' not found in ampTraits", S(traitName),
                                        S(className)));
            // An unknown trait costs only its own entries; the rest are still merged. If none is
            // known, the tables stay empty.
            continue;
        }
        const AmpTrait& trait = found->second;
        JoinTable(trait.capabilities, composed.capabilities, "Capability", className, traitName);
        JoinTable(trait.contributionGroups, composed.contributionGroups, "Contribution group", className, traitName);
        JoinTable(trait.actionGroups, composed.actionGroups, "Action group", className, traitName);
        // Unlike the tables above, these lists are united and a shared name is no conflict: [A, B]
        // followed by [B, C] gives [A, B, C]. The order of the trait names therefore sets the
        // order of the result.
        for (const auto& [type, names] : trait.systemGroupTypes) {
            QStringList& list = composed.systemGroupTypes[type];
            for (const QString& name : names)
                if (!list.contains(name))
                    list.append(name);
        }
    }
    TAVRIN_LOG(Debug, "CapabilityLibraryService::composeTraits",
               FormatLogMessage("Composed {} capabilities, {} contribution groups, {} action groups, and {} "
                                "systemGroupType entries for device {}",
                                composed.capabilities.size(), composed.contributionGroups.size(),
                                composed.actionGroups.size(), composed.systemGroupTypes.size(), S(className)));
    return composed;
}

void TraitComposer::Validate(const ComposedTraits& composed, const QString& className)
{
    TAVRIN_LOG(Debug, "CapabilityLibraryService::validateComposedTraits",
               FormatLogMessage("Validating composed traits for device {}", S(className)));
    ValidateReferences(composed, className);
    TAVRIN_LOG(Debug, "CapabilityLibraryService::validateComposedTraits",
               FormatLogMessage("Validation passed for device {}", S(className)));
}

void TraitComposer::ValidateReferences(const ComposedTraits& composed, const QString& className)
{
    for (const auto& [name, capability] : composed.capabilities) {
        // Capabilities without a contribution-group reference have nothing to resolve here.
        if (!capability.contributionGroupRef)
            continue;
        const ContributionGroupReference& reference = *capability.contributionGroupRef;
        const auto group = composed.contributionGroups.find(reference.contributionGroup);
        if (group == composed.contributionGroups.end()) {
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::validateCapabilityReferences",
                       FormatLogMessage("Capability '{}' in device '{}' references undefined contribution group '{}'",
                                        S(name), S(className), S(reference.contributionGroup)));
            // Without the group there are no parameters to search, so a capability gets at most
            // one message.
            continue;
        }
        // The reference is matched against the role keys, not the device's parameter names: with
        // "gain" mapped to "GainValue", "gain" is found and "GainValue" is logged.
        if (!group->second.parameters.count(reference.parameterName))
            TAVRIN_LOG(Emergency, "CapabilityLibraryService::validateCapabilityReferences",
                       FormatLogMessage("Capability '{}' in device '{}' references parameter '{}' not found in "
                                        "contribution group '{}'",
                                        S(name), S(className), S(reference.parameterName),
                                        S(reference.contributionGroup)));
    }
}

// Measures how much one trait brings to a composition, before any overlap with other traits is
// taken off. With 2 capabilities, 1 contribution group, 3 action groups and type lists of 2 and 4
// names it returns 12.
std::size_t TraitComposer::EntriesOf(const AmpTrait& trait)
{
    std::size_t entries = trait.capabilities.size() + trait.contributionGroups.size() + trait.actionGroups.size();
    // Counts the names, not the types, since composing handles each name separately; a type with
    // an empty list adds nothing.
    for (const auto& [type, names] : trait.systemGroupTypes)
        entries += static_cast<std::size_t>(names.size());
    return entries;
}
