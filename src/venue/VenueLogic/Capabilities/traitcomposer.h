#pragma once

#include "VenueLogic/Capabilities/capabilitylibrarytypes.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>

// Composes an amp's traits into one table set: capabilities, contribution groups and action
// groups by name (the later trait of the list wins whole, a name defined twice is logged), and
// the per-type template lists joined without repeats; then checks that every capability's
// contribution-group reference names a group and a parameter of the composition. Reads the trait
// table it is made over (which must outlive it); keeps nothing else. Any thread while the table
// does not change.
class TraitComposer {
public:
    explicit TraitComposer(const std::map<QString, AmpTrait>& traits) : traits(traits) {}

    // A trait the table lacks is logged and left out.
    ComposedTraits Compose(const QStringList& traitNames, const QString& className) const;
    // Logs every broken reference; never fails the composition.
    static void Validate(const ComposedTraits& composed, const QString& className);
    static void ValidateReferences(const ComposedTraits& composed, const QString& className);

    // The table entries a composition copies from one trait: what an amp's composition costs.
    static std::size_t EntriesOf(const AmpTrait& trait);

private:
    const std::map<QString, AmpTrait>& traits;
};
