// The bridge's queue-message handlers on their own: each kind reaches its callback, parameter
// changes and go-online fall back to the bridge's own handling, callbacks may call back in, and
// meter messages that do not add up are dropped.

#include "bridge/bridgehandlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Veyra::BridgeHandlers;

// Both fallbacks write to the same list as the callbacks a test installs, so one comparison shows
// who ran and in which order. The lambdas hold this object's address, so a copied Fixture would
// write to the original's list; seen is declared first so that it outlives handlers.
struct Fixture {
    std::vector<std::string> seen;
    BridgeHandlers handlers{[this](const std::string& guid, const Quenta::ObjectParamContainer&) {
                                seen.push_back("default change " + guid);
                            },
                            [this](const std::string& guid, bool send) {
                                seen.push_back("default online " + guid + (send ? " send" : ""));
                            }};
};

TEST(BridgeHandlers, EachMessageReachesItsCallbackAndOthersAreDropped)
{
    Fixture fixture;
    auto& seen = fixture.seen;
    auto& handlers = fixture.handlers;
    // Nothing installed: only the bridge's own handling hears anything.
    const std::vector<std::shared_ptr<Veyra::QueueMessage>> messages{
        std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{d}"), true),
        std::make_shared<Veyra::FingerprintResponseMessage>(Veyra::CNetDeviceInfo("{f}"), true, false, true),
        std::make_shared<Veyra::ParamChangeQueueMessage>(Quenta::ObjectParamContainer(), "{p}"),
        std::make_shared<Veyra::SetIpReqQueueMessage>(Quenta::NetworkSettings()),
        std::make_shared<Veyra::ConnectSendResponseMessage>(Veyra::CNetDeviceInfo("{c}")),
        std::make_shared<Veyra::LocateResponseMessage>(Veyra::xLocateInfo(), true),
        std::make_shared<Veyra::GoOnlineMessage>("{o}", true),
        std::make_shared<Veyra::ExecResultQueueMessage>("{e}", "bump", true, "1"),
        nullptr};
    // Of the nine entries only the parameter change and the go-online have a fallback, so seven
    // leave no line. The null entry is among them: Dispatch must take it without touching it. The
    // " send" suffix shows that the message's flag reaches the fallback.
    for (const auto& message : messages)
        handlers.Dispatch(message);
    EXPECT_EQ(seen, (std::vector<std::string>{"default change {p}", "default online {o} send"}));

    // The same message objects are dispatched again below, so the list has to start empty or the
    // fallback lines of the first pass would be compared too.
    seen.clear();
    handlers.SetDiscovery([&](const Veyra::CNetDeviceInfo& info, bool connected) {
        seen.push_back("disco " + info.guid + (connected ? " up" : ""));
    });
    // The flags become digits, so true, false, true reads "101" and a middle flag that changed
    // places with a neighbour would show.
    handlers.SetFingerprint([&](const Veyra::CNetDeviceInfo& info, bool print, bool name, bool container) {
        seen.push_back("print " + info.guid + std::to_string(print) + std::to_string(name) + std::to_string(container));
    });
    handlers.SetParamChange(
        [&](const std::string& guid, const Quenta::ObjectParamContainer&) { seen.push_back("change " + guid); });
    handlers.SetSetIp([&](Quenta::NetworkSettings&) { seen.push_back("set ip"); });
    handlers.SetConnectSend([&](const Veyra::CNetDeviceInfo& info) { seen.push_back("send " + info.guid); });
    handlers.SetIdentify(
        [&](const Veyra::xLocateInfo&, bool locate) { seen.push_back(locate ? "locate" : "identify"); });
    handlers.SetGoOnline([&](const std::string& guid, bool) { seen.push_back("online " + guid); });
    EXPECT_TRUE(handlers.HasIdentify());
    EXPECT_TRUE(handlers.HasConnectSend());
    for (const auto& message : messages)
        handlers.Dispatch(message);
    // Seven callbacks give seven lines for nine entries; the exec result and the null still leave
    // nothing. No "default" line appears, so an installed callback replaces the fallback and does
    // not run beside it.
    EXPECT_EQ(seen, (std::vector<std::string>{"disco {d} up", "print {f}101", "change {p}", "set ip", "send {c}",
                                              "locate", "online {o}"}));
}

// A callback runs without the lock: it may replace callbacks, its own included.
TEST(BridgeHandlers, ACallbackMayReplaceCallbacks)
{
    Fixture fixture;
    int calls = 0;
    // The callback uninstalls itself and then goes on using its captures, so Dispatch must keep
    // the callable alive until the call returns.
    fixture.handlers.SetDiscovery([&](const Veyra::CNetDeviceInfo&, bool) {
        ++calls;
        fixture.handlers.SetDiscovery(nullptr);
        fixture.handlers.SetIdentify([](const Veyra::xLocateInfo&, bool) {});
    });
    const auto disco = std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{d}"), false);
    // The first dispatch counts one call and empties the slot; the second finds no discovery
    // callback and is dropped, so calls stays at 1.
    fixture.handlers.Dispatch(disco);
    fixture.handlers.Dispatch(disco);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fixture.handlers.Discovery());
    EXPECT_TRUE(fixture.handlers.HasIdentify());
}

// Pushed values go to the bridge's own handling of them as they are; to an installed parameter
// change handling, or the bridge's own where it has none for pushed values, as a tree.
TEST(BridgeHandlers, PushedValuesReachTheirHandlingOrATreeHandling)
{
    Veyra::PublishedValues values;
    // The names carry a space and a hyphen, so a conversion to a tree that altered either would
    // fail the comparison at the end.
    values.objects.push_back({"/Meters", {{"Input Level", "number", "-20.5"}, {"Limiter Ch-1", "number", "0"}}});
    const auto message = std::make_shared<Veyra::PublishedQueueMessage>("{m}", values);
    // Flattens a tree to one "object/name=value:format " piece for each value, trailing space
    // included. The pieces follow the tree's own iteration order, which the expected text relies
    // on.
    const auto texts = [](const Quenta::ObjectParamContainer& tree) {
        std::string out;
        for (const auto& [object, sets] : tree.objects)
            for (const auto& set : sets)
                for (const auto& [name, pairs] : set.parameters)
                    for (const auto& pair : pairs)
                        out += object + "/" + name + "=" + pair.value.asString() + ":" + pair.format + " ";
        return out;
    };
    std::vector<std::string> seen;
    BridgeHandlers handlers{[&](const std::string& guid, const Quenta::ObjectParamContainer& tree) {
                                seen.push_back("default change " + guid + " " + texts(tree));
                            },
                            [](const std::string&, bool) {},
                            [&](const std::string& guid, const Veyra::PublishedValues& pushed) {
                                // at() throws on an empty list, so values lost on the way fail the
                                // test instead of reading past the end.
                                seen.push_back("pushed " + guid + " " + pushed.objects.at(0).values.at(0).text);
                            }};
    // With all three functions given and no parameter change callback installed, the third one
    // gets the values unconverted. Once SetParamChange is called, the same message goes there as a
    // tree and the third function is passed over.
    handlers.Dispatch(message);
    handlers.SetParamChange([&](const std::string& guid, const Quenta::ObjectParamContainer& tree) {
        seen.push_back("change " + guid + " " + texts(tree));
    });
    handlers.Dispatch(message);
    // Leaving out the third function makes the first one the receiver of pushed values, now
    // converted to a tree.
    BridgeHandlers treesOnly{[&](const std::string& guid, const Quenta::ObjectParamContainer& tree) {
                                 seen.push_back("default change " + guid + " " + texts(tree));
                             },
                             [](const std::string&, bool) {}};
    treesOnly.Dispatch(message);
    const std::string tree = "/Meters/Input Level=-20.5:number /Meters/Limiter Ch-1=0:number ";
    EXPECT_EQ(seen, (std::vector<std::string>{"pushed {m} -20.5", "change {m} " + tree, "default change {m} " + tree}));
}

TEST(BridgeHandlers, AMeterIsAppliedByItsOwnFunctionElseTheHandlingAndDroppedWhenItDoesNotAddUp)
{
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> values;
        bool ownApply;
        const char* expected;
    };
    // Two paths with one value are dropped for the mismatch. No paths with no values have equal
    // counts and are dropped as well, even with an apply of their own, so equal counts alone are
    // not enough.
    const Case cases[] = {
        {{"/a"}, {"1"}, false, "handling"},
        {{"/a"}, {"1"}, true, "apply"},
        {{"/a", "/b"}, {"1"}, false, ""},
        {{}, {}, true, ""},
    };
    for (const auto& c : cases) {
        std::string heard;
        auto meter = std::make_shared<Veyra::MeterQueueMessage>();
        meter->paths = c.paths;
        meter->values = c.values;
        if (c.ownApply)
            meter->apply = [&](const Veyra::MeterQueueMessage&) { heard = "apply"; };
        // Both functions assign to the same string, so heard names the last one that ran and stays
        // empty when the meter was dropped.
        BridgeHandlers::HandleMeter(meter, [&](const Veyra::MeterQueueMessage&) { heard = "handling"; });
        EXPECT_EQ(heard, c.expected) << c.paths.size() << " paths, " << c.values.size() << " values";
    }
    std::string heard;
    // HandleMeter accepts messages of another kind, so it has to check the kind before it reads
    // paths and values; a go-online message reaches no handling.
    BridgeHandlers::HandleMeter(std::make_shared<Veyra::GoOnlineMessage>("{x}", false),
                                [&](const Veyra::MeterQueueMessage&) { heard = "handling"; });
    EXPECT_TRUE(heard.empty());
}

} // namespace
