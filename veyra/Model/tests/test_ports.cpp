// Ports, wires and layouts: their stream forms (all format versions a reader meets), the
// definition keys they resolve against a class structure, and the design's wire ends.
#include "definitions/definitionbase.h"
#include "exception_test_support.h"
#include "objects/dalayout.h"
#include "objects/modelobjectport.h"
#include "objects/wire.h"
#include "stream_test_support.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace Veyra;

using VeyraTest::VersionedStream;

// A definition of a given member kind; its key comes from the numbering walk.
class KeyedDefinition : public DefinitionBase {
public:
    // The kind is fixed here and not restored by reading: the base class cannot reach the private
    // field.
    KeyedDefinition(std::uint32_t kind) : DefinitionBase(nullptr), kind(kind) {}
    std::uint32_t getKind() const override { return kind; }
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }

private:
    std::uint32_t kind;
};

// A class structure's member tree, numbered from 1 in pre-order: an input, an output and one
// definition of each layout element kind 11 to 15.
class DefinitionTree : public StructureMember {
public:
    // The children must all be added before the numbering walk, since the walk gives them the keys
    // that ports and layout elements write.
    DefinitionTree() : StructureMember(nullptr)
    {
        for (std::uint32_t kind : {8u, 9u, 11u, 12u, 13u, 14u, 15u}) {
            auto definition = std::make_unique<KeyedDefinition>(kind);
            // The raw pointer is taken before ownership moves into the tree. It stays valid
            // because the move hands over the object without relocating it.
            byKind[kind] = definition.get();
            addChild(std::move(definition));
        }
        // Starting at 1 leaves key 0 free, which a layout writes for an element without a
        // definition. With seven definitions, a key such as 99 stays unknown, and the tests use it
        // that way.
        std::int32_t counter = 1;
        visitMembers(nullptr, counter, ModelStream::FormatVersion);
    }
    std::uint32_t getKind() const override { return 0; }
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }

    // Non-owning, so the pointers last as long as the tree, and ports or layouts that refer to
    // them must not outlive it. Looking up a kind that was not added through operator[] yields a
    // null pointer instead of an error.
    std::map<std::uint32_t, KeyedDefinition*> byKind;
};

using VeyraTest::thrownText;

// The big-endian bytes of the given writes, for comparing records byte by byte.
std::vector<unsigned char> bytesOf(const std::function<void(ModelStream&)>& write)
{
    // The stream is local; returning by value hands the caller its own copy of the bytes.
    MemoryStream stream;
    write(stream);
    return stream.getData();
}

TEST(ModelObjectPort, RoundTripKeepsEveryFieldAndTheDefinition)
{
    DefinitionTree tree;
    ModelObjectPort port("In 1", 3, tree.byKind[8]);
    // The constructor copies the name into the label. The label is then changed, so that a reader
    // mixing up the two strings would be noticed.
    EXPECT_EQ(port.label, "In 1");
    port.label = "Left";
    port.addParameter(4, "Gain");
    port.addParameter(9, "Mute");
    port.properties["Channels"] = AnyValue(2);
    port.properties["Kind"] = AnyValue(MString("analog"));

    MemoryStream stream;
    port.write(stream);
    ModelObjectPort read;
    read.read(stream, &tree);
    // Reading must end exactly at the end of the data. Otherwise the next record in a larger
    // stream would start at the wrong place.
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_EQ(read.name, "In 1");
    EXPECT_EQ(read.label, "Left");
    EXPECT_EQ(read.type, 3);
    // The stream holds just a key. Resolving it against the same tree must give back the very same
    // object, so the pointers are compared.
    EXPECT_EQ(read.getDefinition(), tree.byKind[8]);
    EXPECT_EQ(read.parameters, port.parameters);
    EXPECT_EQ(read.properties, port.properties);
}

TEST(ModelObjectPort, WithoutDefinitionNoKeyIsWritten)
{
    const ModelObjectPort port("Out", -2, nullptr);
    // The flag byte 0 says that no definition follows, and the parameter count comes directly
    // after it. Name and label are equal because the label was never changed.
    const auto expected = bytesOf([](ModelStream& s) {
        s.writeString("Out");
        s.writeString("Out");
        s.writeInt(-2);
        s.writeUChar(0);
        s.writeUInt(0); // parameters
        s.writeUInt(0); // properties
    });
    EXPECT_EQ(bytesOf([&](ModelStream& s) { port.write(s); }), expected);

    DefinitionTree tree;
    MemoryStream stream;
    port.write(stream);
    // Starts from a port that already has a definition: reading flag 0 must clear it, not leave
    // the old pointer in place.
    ModelObjectPort read("stale", 1, tree.byKind[9]);
    read.read(stream, &tree);
    EXPECT_EQ(read.getDefinition(), nullptr);
    EXPECT_EQ(read.type, -2);
}

TEST(ModelObjectPort, UnknownDefinitionKeyFailsAfterTheFieldsBeforeIt)
{
    DefinitionTree tree;
    MemoryStream stream;
    stream.writeString("In 2");
    stream.writeString("Right");
    stream.writeInt(1);
    stream.writeUChar(1);
    // The data ends with this key, so the lookup has to fail before parameters and properties are
    // read; otherwise a stream read error would appear in place of the expected text.
    stream.writeUInt(99);
    ModelObjectPort read;
    EXPECT_EQ(thrownText([&] { read.read(stream, &tree); }), "Serialization error : Port definition not found.");
    // The fields read before the failure stay in the object, so a failed read leaves a partly
    // filled port.
    EXPECT_EQ(read.name, "In 2");
    EXPECT_EQ(read.label, "Right");
    EXPECT_EQ(read.getDefinition(), nullptr);
}

TEST(ModelObjectPort, OlderStreamsLackLabelParametersAndProperties)
{
    struct VersionCase {
        std::uint32_t version;
        bool label, parameters, properties;
    };
    // Each version adds one field: the label in 6, the parameters in 7, the properties in 8.
    // Version 5 has none of them.
    for (const VersionCase& c : {VersionCase{5, false, false, false}, VersionCase{6, true, false, false},
                                 VersionCase{7, true, true, false}, VersionCase{8, true, true, true}}) {
        SCOPED_TRACE(c.version);
        DefinitionTree tree;
        VersionedStream stream(c.version);
        stream.writeString("In");
        if (c.label)
            stream.writeString("Label");
        stream.writeInt(5);
        stream.writeUChar(1);
        // The key is taken from the numbered tree rather than written as a constant, so it follows
        // the numbering walk.
        stream.writeUInt(static_cast<std::uint32_t>(tree.byKind[8]->getIndex()));
        if (c.parameters) {
            // One parameter entry: the count, then a 16-bit id and the name.
            stream.writeUInt(1);
            stream.writeUShort(3);
            stream.writeString("Gain");
        }
        if (c.properties)
            stream.writeValueMap({{"Channels", AnyValue(2)}});

        ModelObjectPort read;
        read.parameters = {{1, "Kept"}}; // reading appends
        read.read(stream, &tree);
        EXPECT_EQ(stream.getPosition(), stream.size());
        // When the stream has no label, it stays empty; the name is not copied into it as the
        // constructor with a name does.
        EXPECT_EQ(read.label, c.label ? "Label" : "");
        EXPECT_EQ(read.getDefinition(), tree.byKind[8]);
        // From version 7 on, the entry read joins the one already there, giving 2. For versions 5
        // and 6 only the kept entry remains.
        EXPECT_EQ(read.parameters.size(), c.parameters ? 2u : 1u);
        EXPECT_EQ(read.properties.size(), c.properties ? 1u : 0u);
    }
}

TEST(ModelObjectPort, AParameterNameIsListedOnce)
{
    ModelObjectPort port("In", 0);
    port.addParameter(4, "Gain");
    // The message names the id of the refused call, 9, not the id 4 under which the name is
    // already listed.
    EXPECT_EQ(thrownText([&] { port.addParameter(9, "Gain"); }), "Parameter already exists. Parameter id = 9");
    port.addParameter(4, "Gain 2"); // ids are not checked, names are
    // Also shows that the refused call left nothing behind.
    EXPECT_EQ(port.parameters, (std::vector<ModelObjectPort::ParameterEntry>{{4, "Gain"}, {4, "Gain 2"}}));
}

TEST(ModelObjectPort, ShortRecordsFailWithTheStreamError)
{
    MemoryStream full;
    ModelObjectPort("In", 1).write(full);
    const auto& bytes = full.getData();
    // Cuts the record at lengths 0, 3, 6 and so on, each at least two bytes short of the whole, so
    // the end falls inside different fields.
    for (std::size_t length = 0; length + 1 < bytes.size(); length += 3) {
        SCOPED_TRACE(length);
        MemoryStream cut;
        cut.write(bytes.data(), static_cast<std::uint32_t>(length));
        ModelObjectPort read;
        // A null structure is enough here: the port was written without a definition, so no key
        // has to be looked up.
        EXPECT_THROW(read.read(cut, nullptr), ModelStreamReadException);
    }
}

TEST(Wire, DefaultEndsWriteNotSetAndAnUnresolvedObject)
{
    // Both ends write the same six fields, so one loop body covers them. An object id of -1 goes
    // out as 0xFFFFFFFF when written unsigned.
    const auto expected = bytesOf([](ModelStream& s) {
        for (int end = 0; end < 2; ++end) {
            s.writeInt(2);
            s.writeString("");
            s.writeString("");
            s.writeUInt(0xFFFFFFFFu);
            s.writeString("");
            s.writeInt(0);
        }
    });
    EXPECT_EQ(bytesOf([](ModelStream& s) { Wire().write(s); }), expected);
    EXPECT_EQ(WireEnd().getKind(), WireEnd::NotSet);
}

TEST(Wire, DesignEndsConnectOwnPortsWhenNoObjectIsNamed)
{
    // As the design reader builds them: the source is an input exactly when "Src" is
    // absent, the destination an input exactly when "Dest" is present.
    struct DesignCase {
        const char* src;
        const char* dest;
        std::int32_t sourceKind, destinationKind;
    };
    // All four combinations of present and absent names. With only "Delay" given, for example,
    // both ends are inputs: the design's own input feeds the input of the named object.
    for (const DesignCase& c : {DesignCase{nullptr, nullptr, WireEnd::Input, WireEnd::Output},
                                DesignCase{"EQ", "Delay", WireEnd::Output, WireEnd::Input},
                                DesignCase{"EQ", nullptr, WireEnd::Output, WireEnd::Output},
                                DesignCase{nullptr, "Delay", WireEnd::Input, WireEnd::Input}}) {
        // The missing name is replaced by an empty one, while the input flag comes from the
        // pointer itself. The -1 is the port index.
        const Wire wire(WireEnd(c.src ? c.src : "", "Out", -1, c.src == nullptr),
                        WireEnd(c.dest ? c.dest : "", "In", -1, c.dest != nullptr));
        EXPECT_EQ(wire.source.getKind(), c.sourceKind);
        EXPECT_EQ(wire.destination.getKind(), c.destinationKind);
        // The object id has no constructor argument here and starts at -1, meaning not yet
        // resolved.
        EXPECT_EQ(wire.source.objectId, -1);
        EXPECT_EQ(wire.source.portIndex, -1);
        EXPECT_EQ(wire.destination.objectPath, "");
    }
}

TEST(Wire, RoundTripCarriesResolvedFields)
{
    Wire wire(WireEnd("EQ", "Out 1", 0, false), WireEnd("", "Out", 2, false));
    // The path and the id are set after construction, as the constructor does not take them.
    wire.source.objectPath = "/Main/EQ";
    wire.source.objectId = 7;
    // Writing the copy and comparing with the original checks copying and streaming together: a
    // field lost in either shows up as a difference.
    const Wire copy(wire);
    MemoryStream stream;
    copy.write(stream);
    Wire read;
    read.read(stream);
    EXPECT_EQ(read, wire);
    EXPECT_EQ(stream.getPosition(), stream.size());

    MemoryStream cut;
    // Drops a single byte, so only the last field is incomplete; the read must still throw and not
    // accept the wire.
    cut.write(stream.getData().data(), stream.size() - 1);
    EXPECT_THROW(Wire().read(cut), ModelStreamReadException);
}

TEST(DALayout, RoundTripResolvesEachElementsDefinition)
{
    DefinitionTree tree;
    DALayout layout(1);
    // The elements are added in the order of their kinds, 11 to 15, so element i must report kind
    // 11 + i after reading.
    layout.addElement("In 1", tree.byKind[11]);
    layout.addElement("Out 1", tree.byKind[12]);
    layout.addElement("EQ", tree.byKind[13], DAParameterIndex(2, 3));
    layout.addElement("gain", tree.byKind[14], DAParameterIndex(4, 0));
    layout.addElement("level", tree.byKind[15], DAParameterIndex(0, 5));

    MemoryStream stream;
    layout.write(stream);
    DALayout read;
    // The elements' keys are resolved against the same tree that supplied the definitions, which
    // makes comparing the pointers meaningful.
    read.read(stream, &tree);
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_EQ(read.layoutType, 1);
    ASSERT_EQ(read.elements.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.elements[i].name, layout.elements[i].name);
        EXPECT_EQ(read.elements[i].definition, layout.elements[i].definition);
        EXPECT_EQ(read.elements[i].index, layout.elements[i].index);
        EXPECT_EQ(read.elements[i].getKind(), 11 + i);
    }
}

TEST(DALayout, UnknownKeysAndMissingDefinitionsAnswerKind22)
{
    DefinitionTree tree;
    MemoryStream stream;
    // Builds the layout by hand: the layout type, the element count, then a key in front of each
    // element. The element's own write does not include its key; the layout adds it.
    stream.writeInt(0);
    stream.writeUInt(2);
    stream.writeUInt(99); // a key the structure does not know
    DALayoutElement("EQ", nullptr, DAParameterIndex(1, 1)).write(stream);
    stream.writeUInt(static_cast<std::uint32_t>(tree.byKind[14]->getIndex()));
    DALayoutElement("gain", nullptr).write(stream);
    DALayout read;
    // Unlike a port, a layout does not fail on an unknown key. The element is kept without a
    // definition, and the following elements are read as usual.
    read.read(stream, &tree);
    ASSERT_EQ(read.elements.size(), 2u);
    EXPECT_EQ(read.elements[0].getKind(), DALayoutElement::NoDefinitionKind);
    // The index after the unknown key is still read, so the stream position stays right for the
    // second element.
    EXPECT_EQ(read.elements[0].index, DAParameterIndex(1, 1));
    EXPECT_EQ(read.elements[1].getKind(), 14u);

    // An element without definition goes out under key 0 and comes back without one.
    DALayout written;
    written.addElement("loose", nullptr);
    MemoryStream again;
    written.write(again);
    DALayout back;
    back.read(again, &tree);
    EXPECT_EQ(back.elements.at(0).getKind(), DALayoutElement::NoDefinitionKind);
    EXPECT_EQ(back.elements.at(0).name, "loose");
}

} // namespace
