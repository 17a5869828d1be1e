#pragma once
// Whole device models built from the project's own definition and design files the way the
// model client builds them: classes read, the design applied under the client's skip mask, the
// tree finished.

#include "definitions/objectclassregistry.h"
#include "libcontext_test_support.h"
#include "objects/designapplication.h"
#include "objects/device.h"
#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "parsers/designparser.h"
#include "parsers/poparser.h"
#include "resource_test_support.h"

#include <memory>
#include <sstream>
#include <string>

namespace VeyraTest {

class DeviceModelTest : public LibContextTest {
protected:
    // The skip mask the model client applies designs with: no blocks, bindings or layouts.
    static constexpr std::uint32_t ClientMask = 294;
    static constexpr const char* Mute = "/Audio/User/Gain/Mute";

    void TearDown() override
    {
        classes.reset();
        LibContextTest::TearDown();
    }

    // The class files, read once per test.
    void readClasses()
    {
        if (classes)
            return;
        classes = std::make_unique<Veyra::CPOParser>(context.get());
        for (const std::string& file : ResourceTest::classFiles)
            classes->parseFile(ResourceTest::definitionFiles + "/" + file);
    }

    // The first device of the model's design file ("T4", "B2", ...).
    Veyra::DesignDevice design(const std::string& code)
    {
        readClasses();
        Veyra::DesignDevices devices;
        Veyra::CDesignParser(*classes).parseFile(
            ResourceTest::definitionFiles + "/OdalinDesignFiles/OdalinDesign_" + code + ".xml", devices);
        return devices.front();
    }

    // A device of the model with its design applied; finished unless asked not to be.
    std::unique_ptr<Veyra::Device> build(const std::string& code, bool finish = true, std::uint32_t deviceId = 1)
    {
        auto device = std::make_unique<Veyra::Device>(context.get(), deviceId, "QuentaRoot", "DefaultClient");
        Veyra::applyDesignRoot(design(code), *device, ClientMask);
        if (finish)
            device->finishInitialisation();
        return device;
    }

    // The object at a "/"-separated path below the main object.
    static Veyra::ModelObject* objectAt(Veyra::Device& device, const std::string& path)
    {
        Veyra::ModelObject* object = device.getMainObject();
        std::istringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/'))
            if (!part.empty())
                object = object->getObject(part, Veyra::internalCaller);
        return object;
    }
    static Veyra::ParameterBase* parameterAt(Veyra::Device& device, const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        return objectAt(device, path.substr(0, slash))->getParameter(path.substr(slash + 1), Veyra::internalCaller);
    }
    static std::uint32_t flagsAt(Veyra::Device& device, const std::string& path)
    {
        return parameterAt(device, path)->getFlags(false);
    }
    static std::string textAt(Veyra::Device& device, const std::string& path)
    {
        return parameterAt(device, path)
            ->getText(Veyra::internalCaller, Veyra::ControlLawStringFormat(6, 0x38001, 5, 0), false, true);
    }

    std::unique_ptr<Veyra::CPOParser> classes;
};

} // namespace VeyraTest
