#pragma once

#include "dsp/odalinrules.h"
#include "objects/modelobject.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Veyra {

class ParameterBase;

// Whether a rule object follows a change of its own parameters that comes while its rules are
// writing (a listener answering one of the rules' writes), or lets it pass.
enum class OwnChangesWhileWriting { Ignored, Followed };

// What the Odalin delay, EQ and gain objects share: their construction, the lookups made afresh on
// every initialise, the first start pass that derives what was loaded, and the guards around the
// change handlers. Rules names the class that says its own part (CRTP, so the handlers call it
// without a virtual call):
//   bool rulesOn() const;                     whether the rules apply to this object at all
//   void clearLookups();                      forget what the last lookups found
//   void lookUp();                            find the parameters; may throw, what was found stays
//   void start();                             the first start pass, once the lookups are done
//   void followOwnChange(ParameterBase&);     a change of an own parameter, the rules' writes guarded
//   void followChildChange(ModelObject&, ParameterBase&);   the same for a change below the object
//   void missChildChange(ParameterBase&);     optional: a change below that came while guarded
//   DefersRefreshedChildChanges               optional, with the two below: a refresh of the subtree
//   void followChildChangeDeferred(ModelObject&, ParameterBase&);   follows each change below but
//   void finishDeferredChanges();             what depends on all of them, derived once at its end
// Owned by its parent like any object; the model's thread only.
template <class Rules, OwnChangesWhileWriting ownChanges = OwnChangesWhileWriting::Ignored>
class OdalinRuleObject : public ModelObject {
public:
    explicit OdalinRuleObject(const ClassName& name) : ModelObject(name) {}
    OdalinRuleObject(std::uint32_t id, const ClassName& name, const std::string& instanceName, const std::string& alias,
                     ModelObjectStructureBase* structure)
        : ModelObject(id, name, instanceName, alias, structure)
    {}
    ~OdalinRuleObject() override
    {
        if constexpr (defersRefreshedChanges())
            if (batchWaiting)
                OdalinRules::DeferredChanges::Forget(static_cast<ModelObject*>(this));
    }

    void initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings) override
    {
        ModelObject::initialise(offsets, info, settings);
        initialising = true;
        rules().clearLookups();
        try {
            rules().lookUp();
        } catch (...) {
            // A missing band or a mistyped attribute ends the lookups; what was found stays.
        }
    }

    // Values loaded while initialising are derived once, by the first pass after it.
    bool initialisePass(std::uint32_t pass) override
    {
        const bool answer = ModelObject::initialisePass(pass);
        if (initialising) {
            initialising = false;
            rules().start();
        }
        return answer;
    }

    void parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller) override
    {
        ModelObject::parameterChanged(parameter, changed, caller);
        if (!changed || !rules().rulesOn() || initialising)
            return;
        if constexpr (ownChanges == OwnChangesWhileWriting::Followed) {
            rules().followOwnChange(*parameter);
        } else {
            if (reentryDepth != 0)
                return;
            OdalinRules::ReentryScope reentry(reentryDepth);
            rules().followOwnChange(*parameter);
        }
    }

    void childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                               const GlobalAddress& caller) override
    {
        ModelObject::childParameterChanged(source, parameter, changed, caller);
        if (!changed || !rules().rulesOn())
            return;
        if (initialising || reentryDepth != 0) {
            rules().missChildChange(*parameter);
            return;
        }
        OdalinRules::ReentryScope reentry(reentryDepth);
        if constexpr (defersRefreshedChanges()) {
            if (refreshing) {
                rules().followChildChangeDeferred(*source, *parameter);
                deferredChanges = true;
                return;
            }
            if (OdalinRules::DeferredChanges::Active()) {
                rules().followChildChangeDeferred(*source, *parameter);
                if (!batchWaiting) {
                    batchWaiting = true;
                    OdalinRules::DeferredChanges::Wait(
                        *this, [](ModelObject& object) { static_cast<OdalinRuleObject&>(object).finishBatch(); });
                }
                return;
            }
        }
        rules().followChildChange(*source, *parameter);
    }

    // A refresh reports every parameter of the subtree as changed, one after the other. Rules that
    // defer follow each change below as far as it concerns that change alone and derive what
    // depends on all of them once the refresh of the subtree has ended: what that derivation
    // writes depends only on the values the changes leave, so the model ends as it would have
    // after following every change in full.
    void refreshParameters(bool recursive) override
    {
        if constexpr (defersRefreshedChanges()) {
            if (recursive && !refreshing) {
                refreshing = true;
                try {
                    ModelObject::refreshParameters(recursive);
                } catch (...) {
                    refreshing = false;
                    deferredChanges = false;
                    throw;
                }
                refreshing = false;
                if (deferredChanges) {
                    deferredChanges = false;
                    OdalinRules::ReentryScope reentry(reentryDepth);
                    rules().finishDeferredChanges();
                }
                return;
            }
        }
        ModelObject::refreshParameters(recursive);
    }

protected:
    // Calls found(child) with the children "<prefix>1" to "<prefix><count>" in turn while the
    // object has them: a class with fewer bands or groups keeps its rules over those it has. Each
    // child is looked up by its name once, and its parameters are found on it: every device of
    // a type does this for each of its rule objects' up to 50 children.
    template <class Found>
    void forEachNumberedChild(const std::string& prefix, std::size_t count, Found found)
    {
        std::string name = prefix;
        for (std::size_t n = 1; n <= count; ++n) {
            name.resize(prefix.size());
            name += std::to_string(n);
            ModelObject* child = findObject(name, OdalinRules::caller);
            if (!child)
                return;
            found(*child);
        }
    }

    // The default: a change that came while guarded is simply not followed.
    void missChildChange(ParameterBase&) {}

    // For as long as it lives, the notifications of the rules' own writes are let pass.
    [[nodiscard]] OdalinRules::ReentryScope ownWrites() { return OdalinRules::ReentryScope(reentryDepth); }

private:
    Rules& rules() { return static_cast<Rules&>(*this); }
    // What a batch of writes left waiting, derived once.
    void finishBatch()
    {
        if constexpr (defersRefreshedChanges()) {
            if (!batchWaiting)
                return;
            batchWaiting = false;
            OdalinRules::ReentryScope reentry(reentryDepth);
            rules().finishDeferredChanges();
        }
    }
    static constexpr bool defersRefreshedChanges()
    {
        if constexpr (requires { Rules::DefersRefreshedChildChanges; })
            return Rules::DefersRefreshedChildChanges;
        else
            return false;
    }

    std::int32_t reentryDepth = 0;
    // While the subtree refreshes (rules that defer only): changes below wait for its end.
    bool refreshing = false;
    bool deferredChanges = false;
    // Changes below have waited for the end of a batch of writes (OdalinRules::DeferredChanges).
    bool batchWaiting = false;
    // From initialise until the first start pass: the handlers wait for it.
    bool initialising = false;
};

} // namespace Veyra
