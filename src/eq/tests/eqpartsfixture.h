#pragma once
// The EQ action-group manager's parts on the real action-group executor, the real venue executor
// and simulated loudspeakers: one position "P" of three speakers, the executor emptied around each
// test. Each case runs twice in a process of its own (see venueservicesfixture.h).

#include "actiongroups/actiongroup.h"
#include "actiongroups/actiongroupexecutor.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "eqbindingsupport.h"

#include "venue_testsupport/eqbandsfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace EQTest {

class EQPartsFixture : public EQBandsFixture {
protected:
    void SetUp() override
    {
        EQBandsFixture::SetUp();
        ags().RemoveAllActionGroups();
    }
    void TearDown() override
    {
        ags().RemoveAllActionGroups();
        EQBandsFixture::TearDown();
    }
    static ActionGroupExecutor& ags() { return ActionGroupExecutor::GetInstance(); }
    static QString Key(const QString& path) { return EQBindingSupport::AGInfoKey(path); }
    static int Count(const QString& path) { return ags().GetBindingCount(Key(path)); }
    // Every speaker here is of one type: S1's class.
    static QString Model() { return layer().GetSpeaker("S1")->GetClassName(); }
    // Whether the made action group binds the circuit's device parameter at the path.
    static bool Binds(const QString& agPath, const QString& circuit, const std::string& devicePath,
                      const QString& format = "number")
    {
        const ActionGroup* group = ags().FindActionGroup(Key(agPath));
        return group &&
               group->HasBinding(ParameterIdentifier(circuit, circuit, QString::fromStdString(devicePath), format).key);
    }
    // An action group made outside the EQ parts (as the controller makes its own), set-all numbers.
    static bool MakeOutside(const QString& path)
    {
        return ags().AddActionGroup(Key(path), {ActionGroupController::SourceId, ActionGroupController::SourceId}, path,
                                    "number", "MODE_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", true, {});
    }
    void ThreeCircuits()
    {
        position = AddPosition(MakeGroup("G"), "P");
        for (const char* id : {"S1", "S2", "S3"})
            Add(position, id);
    }

    VALPositionPtr position;
};

} // namespace EQTest
