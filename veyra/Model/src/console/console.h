#pragma once

#include "console/consolecallback.h"
#include "console/consolepath.h"
#include "laws/controllawstringformat.h"
#include "objects/objectcallback.h"
#include "values/modeladdress.h"
#include "values/stringformat.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Veyra {

class Console;
class ModelInterface;
class ModelObject;

// The caller a console and its path elements make their model calls as (kind 1); user 1 once
// the console is built. Equal to another console address of the same console. Owned by its
// console.
class ConsoleAddress : public GlobalAddress {
public:
    explicit ConsoleAddress(Console* console) : GlobalAddress(0), console(console) {}

    AddressKind getKind() const override { return AddressKind::Console; }
    bool equals(const GlobalAddress& other) const override;
    Console* getConsole() const { return console; }

private:
    Console* console;
};

// A text console over one device model: turns textual paths into chains of path elements that
// address the model's objects, parameters, attributes, exec commands and device abstractions,
// and owns the subscriptions and one-shot value requests made through them, collecting the lines
// they produce. Owned by whoever builds it (the model client, a path utility); it must not
// outlive the devices it names. Used from one thread at a time, the model's.
class Console : public ObjectCallbackOwner {
public:
    // Mode bits.
    static constexpr std::uint32_t ModeDevices = 0x01;
    static constexpr std::uint32_t ModeCategories = 0x02;
    static constexpr std::uint32_t ModeValueElements = 0x04;
    static constexpr std::uint32_t ModeDeviceAbstractions = 0x08;
    static constexpr std::uint32_t ModeMarkDisabled = 0x10;

    // The code verbCode gives a word it does not know.
    static constexpr std::uint32_t UnknownVerb = 32;
    // The code of value reports (no input word).
    static constexpr std::uint32_t ValueReport = 5;

    using CallbackMap = std::map<ConsoleCallbackAddress, std::unique_ptr<ConsoleCallback>>;

    Console(ModelInterface* model, bool keepOutput);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A callback of this console whose object goes away: a subscription says "unsub" and its
    // name; both kinds are deleted.
    void releaseCallback(ObjectCallback* callback) override;
    ~Console() override;

    virtual std::uint32_t verbCode(const std::string& token) const;
    virtual std::string verbWord(std::uint32_t code) const;
    // Appends each built-in attribute of the parameter with the text of its value.
    virtual void listBuiltInAttributes(std::uint32_t deviceId, const LocalObjectAddress& parameter,
                                       std::vector<std::string>& names, std::vector<std::string>& values);
    virtual bool isBuiltInAttribute(const std::string& name) const;
    virtual void attributeText(std::uint32_t deviceId, const LocalObjectAddress& parameter, const std::string& name,
                               std::string& text);
    // The parameter attribute a built-in attribute name writes, as the model names it.
    virtual std::string modelAttributeName(const std::string& name) const { return name; }
    // Queues the line when output is kept, else drops it.
    virtual void output(const std::string& line);

    // The model interface of the device; VeyraException "Device not found" for an id the console
    // does not know.
    ModelInterface& findDevice(std::uint32_t id) const;
    // Makes another device nameable in devices mode (by its instance name).
    void addDevice(ModelInterface* device);
    // The ids of the devices the console knows, ascending (its own among them).
    std::vector<std::uint32_t> getDeviceIds() const;
    // Resolves the text into the path; the top element is the result. A token that names
    // nothing throws ConsoleException and leaves the elements pushed so far.
    void parsePath(const std::string& text, ConsolePath& path);
    void splitPath(std::string_view text, std::vector<std::string>& tokens) const;
    // The path of the object as paths of this console write it, separator last; the root token
    // for a device's main object (and for anything without parent).
    void appendObjectPath(ModelObject* object, std::string& out) const;

    void setShowDeviceAbstractions(bool show) { setModeBit(ModeDeviceAbstractions, show); }
    void setValueElements(bool show) { setModeBit(ModeValueElements, show); }
    void setCategoryTokens(bool show) { setModeBit(ModeCategories, show); }
    void setMarkDisabled(bool mark) { setModeBit(ModeMarkDisabled, mark); }
    void setDevicesMode(bool on) { setModeBit(ModeDevices, on); }
    bool showsCategoryTokens() const { return (mode & ModeCategories) != 0; }
    bool hasMode(std::uint32_t bit) const { return (mode & bit) != 0; }
    std::uint32_t getMode() const { return mode; }
    // Deletes every subscription and pending get.
    void clearCallbacks();

    const std::string& getRootToken() const { return rootToken; }
    const std::string& getSeparator() const { return separator; }
    const std::string& getQuote() const { return quote; }
    void setRootToken(const std::string& text) { rootToken = text; }
    void setSeparator(const std::string& text) { separator = text; }
    void setQuote(const std::string& text) { quote = text; }
    std::uint32_t getDeviceId() const { return deviceId; }
    ModelInterface* getModel() const { return model; }
    const GlobalAddress& getCallerAddress() const { return *callerAddress; }
    ConsolePath& getCurrentPath() { return currentPath; }

    // Output lines in the order they were produced; takeOutput empties the queue.
    const std::list<std::string>& getOutputLines() const { return outputLines; }
    std::list<std::string> takeOutput();
    bool keepsOutput() const { return keepOutput; }

    // The callbacks the path elements made.
    CallbackMap& getSubscriptions() { return subscriptions; }
    CallbackMap& getPendingGets() { return pendingGets; }

    // The text form the console writes plain numbers in: precision 6, trailing zeros dropped.
    static StringFormat textFormat() { return StringFormat(6, StringFormat::TrimZeros, 0); }
    // The format parameters are read in unless a request names one.
    static ControlLawStringFormat defaultValueFormat() { return ControlLawStringFormat(6, 0x38001, 5, 0); }
    // What the console shows instead of a secret value.
    static constexpr const char* SecretMask = "***";

    // The text of a parameter attribute by its model name ("Min", "StepSize", ...) in the text
    // format; the mask for the value attributes of a secret parameter.
    std::string modelAttributeText(std::uint32_t deviceId, const LocalObjectAddress& parameter,
                                   const std::string& name);
    // The text of one value form of a parameter: 1 text in the format, 2 number, 3 normalised
    // number, 4 the value's own text. A secret parameter gives the mask in every form.
    std::string valueFormText(std::uint32_t deviceId, const LocalObjectAddress& parameter, std::int32_t form,
                              const ControlLawStringFormat& format);

private:
    void setModeBit(std::uint32_t bit, bool on) { mode = on ? (mode | bit) : (mode & ~bit); }

    CallbackMap subscriptions;
    CallbackMap pendingGets;
    std::string rootToken = "\\\\";
    std::string separator = "\\";
    std::string quote = "\"";
    ConsolePath currentPath;
    ConsolePath workPath;
    bool keepOutput;
    std::uint32_t mode = ModeCategories | ModeValueElements;
    std::list<std::string> outputLines;
    ModelInterface* model;
    std::map<std::uint32_t, ModelInterface*> devices;
    std::uint32_t deviceId;
    std::unique_ptr<ConsoleAddress> callerAddress;
};

} // namespace Veyra
