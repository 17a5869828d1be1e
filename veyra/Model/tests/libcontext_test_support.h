#pragma once

#include "definitions/structuremember.h"
#include "runtime/libcontext.h"
#include "runtime_test_support.h"

#include <memory>
#include <utility>

namespace VeyraTest {

// A started library context (real Lua, the control-law table) in a scratch working folder,
// since the context keeps its event log under "./storage".
class LibContextTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        // Qualified: inside the class, the bare name is the indirect base's own name, whose
        // SetUp does not make the folder the working folder.
        TestSupport::WorkingFolderTest::SetUp();
        context = std::make_unique<Veyra::LibContext>();
        context->initialise();
    }
    void TearDown() override
    {
        context.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    // A member of type M made over the context and handed to parent.
    template <class M, class... Args>
    M* add(Veyra::StructureMember& parent, Args&&... args)
    {
        auto member = std::make_unique<M>(context.get(), std::forward<Args>(args)...);
        M* raw = member.get();
        parent.addChild(std::move(member));
        return raw;
    }

    std::unique_ptr<Veyra::LibContext> context;
};

} // namespace VeyraTest
