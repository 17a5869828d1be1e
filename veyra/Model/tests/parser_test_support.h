#pragma once

#include "definitions/structuremember.h"
#include "libcontext_test_support.h"

#include "ticpp/ticpp.h"

#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace ParserTest {

using namespace Veyra;

// A member the readers append to, with no build behind it.
class ScratchMember : public StructureMember {
public:
    using StructureMember::StructureMember;

    std::uint32_t getKind() const override { return MemberKind::Structure; }
    void writeToStream(ModelStream&) const override {}
    void readFromStream(ModelStream&) override {}
};

// A started library context plus XML written to the scratch folder: snippets become elements
// whose document the fixture keeps, whole files become paths.
class ParserTest : public VeyraTest::LibContextTest {
protected:
    // Writes the text to a file of that name in the scratch folder; returns its path.
    std::string writeFile(const std::string& name, const std::string& text)
    {
        const std::string path = (folder / name).string();
        std::ofstream(path) << text;
        return path;
    }

    // The first element of the snippet, which starts on line 2 of its file.
    ticpp::Element& element(const std::string& xml)
    {
        const std::string path =
            writeFile("snippet" + std::to_string(snippets++) + ".xml", "<?xml version=\"1.0\"?>\n" + xml + "\n");
        document = std::make_unique<ticpp::Document>(path);
        document->loadFromFile();
        return *document->childElement();
    }

    // The text of whatever the action throws (model and XML-layer errors alike), or
    // "(no error)".
    static std::string errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(no error)";
    }

    template <class T>
    static T& child(const StructureMember& parent, std::size_t index)
    {
        if (index >= parent.getChildren().size())
            throw std::out_of_range("no child " + std::to_string(index));
        T* typed = dynamic_cast<T*>(parent.getChildren()[index].get());
        if (!typed)
            throw std::logic_error("child " + std::to_string(index) + " is of another kind");
        return *typed;
    }

    std::unique_ptr<ticpp::Document> document;
    int snippets = 0;
};

// The first line of a message (the text before any context line).
inline std::string firstLine(const std::string& message)
{
    return message.substr(0, message.find('\n'));
}

// Everything from the first context line on ("\n@ LINE : ...").
inline std::string contextLines(const std::string& message)
{
    const std::size_t at = message.find("\n@ LINE : ");
    return at == std::string::npos ? std::string() : message.substr(at);
}

} // namespace ParserTest
