#pragma once
// The Odalin EQ, delay and gain objects built from the project's own class files, alone or
// inside a whole design, with helpers that read and set their parameters by path.

#include "definitions/memberinfo.h"
#include "definitions/modelconstants.h"
#include "definitions/objectclassregistry.h"
#include "dsp/odalincreators.h"
#include "libcontext_test_support.h"
#include "objects/modelobject.h"
#include "objects/modelobjectsettings.h"
#include "objects/objectcallback.h"
#include "parameters/parameterbase.h"
#include "parsers/poparser.h"
#include "resource_test_support.h"
#include "values/stringformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace OdalinTest {

using namespace Veyra;

// The skip mask the model client builds devices with: no device abstractions, bindings or
// layouts.
inline constexpr std::uint32_t ClientSkipMask = 294;

// Hears every change reaching an object and hands the changed parameter to a function.
class ChangeListener : public ObjectCallback {
public:
    explicit ChangeListener(std::function<void(ParameterBase*)> heard) : heard(std::move(heard)) {}
    void onParameterChanged(ModelObject*, ParameterBase* parameter, bool changed, const GlobalAddress&) override
    {
        if (changed)
            heard(parameter);
    }

private:
    std::function<void(ParameterBase*)> heard;
};

// Every parameter of the tree reported as refreshParameters reports them (the object's own, then
// each child's subtree), each change followed in full as it comes.
inline void reportEachInFull(ModelObject& object)
{
    std::vector<std::uint16_t> ids;
    object.listParameterIds(ids, internalCaller);
    for (const std::uint16_t id : ids) {
        ParameterBase* parameter = object.getParameter(id, internalCaller);
        if (!parameter->isSensor() && !parameter->isNoInitialSet())
            object.parameterChanged(parameter, true, internalCaller);
    }
    std::vector<std::uint32_t> children;
    object.listObjectIds(children, internalCaller);
    for (const std::uint32_t id : children)
        reportEachInFull(*object.getObject(id, internalCaller));
}

// Every value of the tree, exactly.
inline void collectValues(ModelObject& object, std::map<std::string, std::string>& values)
{
    const StringFormat exact(17, StringFormat::Hexadecimal, 0);
    std::vector<std::uint16_t> ids;
    object.listParameterIds(ids, internalCaller);
    for (const std::uint16_t id : ids) {
        ParameterBase* parameter = object.getParameter(id, internalCaller);
        values[parameter->getPath()] = parameter->getAnyValue(internalCaller, false, true).toString(exact);
    }
    std::vector<std::uint32_t> children;
    object.listObjectIds(children, internalCaller);
    for (const std::uint32_t id : children)
        collectValues(*object.getObject(id, internalCaller), values);
}

// Two trees made alike, one refreshed and the other with each change reported in full as it
// comes: both must end alike, and not where they began. The refreshed one is handed back.
inline std::unique_ptr<ModelObject> refreshedAsFollowed(const std::function<std::unique_ptr<ModelObject>()>& make)
{
    std::unique_ptr<ModelObject> refreshed = make();
    const std::unique_ptr<ModelObject> followed = make();
    std::map<std::string, std::string> before;
    collectValues(*refreshed, before);
    refreshed->refreshParameters(true);
    reportEachInFull(*followed);
    std::map<std::string, std::string> afterRefresh;
    std::map<std::string, std::string> afterFollowing;
    collectValues(*refreshed, afterRefresh);
    collectValues(*followed, afterFollowing);
    EXPECT_EQ(afterRefresh, afterFollowing);
    EXPECT_NE(afterRefresh, before);
    return refreshed;
}

class OdalinTest : public VeyraTest::LibContextTest {
protected:
    void SetUp() override
    {
        LibContextTest::SetUp();
        registerOdalinCreators(context.get());
    }
    void TearDown() override
    {
        built.reset();
        LibContextTest::TearDown();
    }

    // Every class file of the project, in the order the program reads them.
    void readProjectClasses()
    {
        CPOParser classes(context.get());
        for (const std::string& file : ResourceTest::classFiles)
            classes.parseFile(ResourceTest::definitionFiles + "/" + file);
    }
    // A project class file with every line holding one of the texts left out (or replaced),
    // read in place of the original: the same classes with fewer members.
    void readChangedClassFile(const std::string& file, const std::vector<std::string>& dropLines,
                              const std::map<std::string, std::string>& replace = {})
    {
        std::istringstream original(TestSupport::ReadFile(ResourceTest::definitionFiles + "/" + file));
        std::string changed;
        std::string line;
        while (std::getline(original, line)) {
            bool drop = false;
            for (const std::string& text : dropLines)
                drop = drop || line.find(text) != std::string::npos;
            if (drop)
                continue;
            for (const auto& [from, to] : replace)
                if (const std::size_t at = line.find(from); at != std::string::npos)
                    line.replace(at, from.size(), to);
            changed += line + "\n";
        }
        const auto path = folder / "changed.xml";
        ASSERT_TRUE(TestSupport::WriteFile(path, changed));
        CPOParser(context.get()).parseFile(path.string());
    }

    // An object of the class on its own (no parent, no device), built with the attributes
    // given, as the client builds objects; the start passes are not run yet.
    ModelObject& build(const std::string& className, const std::map<std::string, std::int32_t>& attributes = {})
    {
        built = context->getClassRegistry()->createObject(2, className, "Object", "", "", true);
        ModelObjectSettings settings;
        settings.setNumber(ClientSkipMask);
        for (const auto& [name, value] : attributes)
            settings.set(name, AnyValue(value));
        MemberInfo info;
        built->initialise({}, info, &settings);
        return *built;
    }
    // build, then the start passes.
    ModelObject& buildStarted(const std::string& className, const std::map<std::string, std::int32_t>& attributes = {})
    {
        ModelObject& object = build(className, attributes);
        runStartPasses(object);
        return object;
    }

    // The model's start passes over a tree: passes 0 to 9 while any object asks for another.
    static void runStartPasses(ModelObject& top)
    {
        for (std::uint32_t pass = 0; pass < 10; ++pass)
            if (!runPass(top, pass))
                break;
    }
    static bool runPass(ModelObject& object, std::uint32_t pass)
    {
        bool again = object.initialisePass(pass);
        std::vector<std::uint32_t> ids;
        object.listObjectIds(ids, internalCaller);
        for (const std::uint32_t id : ids)
            again = runPass(*object.getObject(id, internalCaller), pass) || again;
        return again;
    }

    // The object at a "/"-separated path below the given one.
    static ModelObject& objectAt(ModelObject& top, const std::string& path)
    {
        ModelObject* object = &top;
        std::istringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/'))
            if (!part.empty())
                object = object->getObject(part, internalCaller);
        return *object;
    }
    static ParameterBase& parameter(ModelObject& top, const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return *top.getParameter(path, internalCaller);
        return *objectAt(top, path.substr(0, slash)).getParameter(path.substr(slash + 1), internalCaller);
    }
    static double number(ModelObject& top, const std::string& path)
    {
        return parameter(top, path).getNumeric(internalCaller, false, true);
    }
    static std::string text(ModelObject& top, const std::string& path)
    {
        return parameter(top, path).getText(internalCaller, defaultTextFormat(), false, true);
    }
    // Sets as a user would: notifying, not forced.
    static void set(ModelObject& top, const std::string& path, double value)
    {
        parameter(top, path).setNumeric(value, internalCaller, true, false);
    }
    static void setText(ModelObject& top, const std::string& path, const std::string& value)
    {
        parameter(top, path).setText(value, internalCaller, true, false);
    }
    static std::string group(int n, const std::string& name) { return "Group " + std::to_string(n) + "/" + name; }
    // Each enabled group's value of `unit`, read afresh and taken through `term`, summed in group
    // order: the totals as the rules define them.
    static double enabledGroupSum(ModelObject& top, const std::string& unit, const std::function<double(double)>& term)
    {
        double sum = 0.0;
        for (int n = 1; n <= 50; ++n)
            if (text(top, group(n, "Enable")) == "Enabled")
                sum += term(number(top, group(n, unit)));
        return sum;
    }
    static std::string band(int n, const std::string& name) { return "Band " + std::to_string(n) + "/" + name; }

    std::unique_ptr<ModelObject> built;
};

// Integers drawn evenly from a range, in a sequence the seed fixes: a random walk that fails
// fails again.
class Picks {
public:
    explicit Picks(std::uint32_t seed) : random(seed) {}
    int operator()(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

private:
    std::mt19937 random;
};

} // namespace OdalinTest
