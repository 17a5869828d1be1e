#pragma once

#include "presets/presetinterfaces.h"
#include "values/anyvalue.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veyra {

class ModelObject;
class ModelRoot;
class ParameterBase;
class PresetTemplates;
class StartUpWalk;
class QuentaPathUtils;

// A preset's text, held once by all the presets that hold the same one (those its device type's
// templates gave) until one of them changes it; a change makes a text of its own.
class PresetText {
public:
    PresetText() = default;
    PresetText& operator=(std::string value)
    {
        shared = std::make_shared<const std::string>(std::move(value));
        return *this;
    }
    PresetText& operator=(std::shared_ptr<const std::string> value)
    {
        shared = std::move(value);
        return *this;
    }
    PresetText& operator=(const char* value) { return *this = std::string(value); }
    const std::string& str() const { return shared ? *shared : none(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    const std::shared_ptr<const std::string>& share() const { return shared; }

private:
    static const std::string& none()
    {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> shared;
};

// A named, stored snapshot of part of a device model. Its text is the stored content; the
// modified flag says that the model or its definitions no longer match that content. Owned by a
// preset group or by whoever made it; must not outlive its model root; the model's thread only.
class Preset : public IPresetCommands {
public:
    Preset(ModelRoot* root, const std::string& name);
    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;
    ~Preset() override = default;

    // Rebuilds the content from the text; tolerant loads skip what the model no longer has.
    virtual bool loadText(bool tolerant) = 0;
    // Writes the content into the text.
    virtual bool saveText() = 0;
    // A new preset of the same class on the same model root, without a name.
    virtual std::unique_ptr<Preset> createEmpty() = 0;
    // Gives an empty text its starting content.
    virtual bool initText() { return true; }
    // Checks the content against the live model and repairs it.
    virtual bool revalidate() { return true; }
    // Periodic comparison of the content with the live model.
    virtual void pollChanges(std::uint32_t) {}

    const std::string& getName() const { return name; }
    void setName(const std::string& text) { name = text; }
    const std::string& getText() const { return text.str(); }
    void setText(const std::string& value) { text = value; }
    ModelRoot* getModelRoot() const { return root; }
    bool isModified() const { return modified; }
    void setModified(bool value) { modified = value; }
    // The contents its device type shares, which the preset may take when it fills itself from
    // the model (and keeps there when it is the first); none by default. Must outlive the preset.
    // The walk, when given, is the device's own while its presets start up; it too must outlive it.
    void setTemplates(PresetTemplates* value, StartUpWalk* walk = nullptr)
    {
        templates = value;
        startUpWalk = walk;
    }

protected:
    std::string name;
    PresetText text;
    ModelRoot* root;
    PresetTemplates* templates = nullptr;
    StartUpWalk* startUpWalk = nullptr;
    bool modified = false;
};

// One parameter of the model with the value a preset keeps for it.
struct ParameterEntry {
    ParameterBase* parameter = nullptr;
    AnyValue value;
};

// The longest list of entries a preset text may hold.
inline constexpr std::size_t MaxPresetEntries = 65536;

// The preset of parameter values, stored as {"parameters":[{"path","value"},...]}: recalls the
// values, captures them, and watches the live values for differences. The base of the local
// kinds and of the scene preset.
class ParameterPreset : public virtual Preset {
public:
    ParameterPreset(ModelRoot* root, const std::string& name);

    bool recallPreset(const std::string& type, const std::string& group, const std::string& name,
                      const GlobalAddress& caller) override;
    bool storePreset(const std::string& type, const std::string& group, const std::string& name,
                     std::string& versionOut, const GlobalAddress& caller) override;
    bool addPreset(const std::string&, const std::string&, const std::string&, std::string&,
                   const GlobalAddress&) override
    {
        return true;
    }
    bool deletePreset(const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return true;
    }
    bool renamePreset(const std::string&, const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return true;
    }
    bool loadText(bool tolerant) override;
    bool saveText() override { return writeContentJson(); }
    std::unique_ptr<Preset> createEmpty() override;
    void pollChanges(std::uint32_t periodMs) override;

    virtual void clearEntries();
    // Takes the entry by value: a temporary's value is moved in, not copied a second time.
    virtual std::size_t addEntry(ParameterEntry entry);
    virtual bool keepsTextValues() const { return false; }
    virtual AnyValue initialEntryValue(ParameterBase* parameter);
    virtual bool populate() { return true; }
    virtual int selectionClass() const { return 1; }

    // Reads one value of the content into a new entry of the parameter the path names.
    bool applyEntryValue(QuentaPathUtils& paths, const std::string& path, const Json::Value& value);
    // The same for a parameter already found.
    bool applyValue(ParameterBase* parameter, const Json::Value& value);
    // saveText: the entries replace the "parameters" member of the text.
    bool writeContentJson();
    // What a recall knows of the entries' owners as it goes: the owner whose sets no one would hear,
    // found for an entry before and nothing set since (a set may bring a listener that hears).
    struct RecallScope {
        const ModelObject* unheard = nullptr;
    };
    // Sets one entry's value on its parameter (internal caller, notified, forced).
    void applyEntry(const ParameterEntry& entry, bool keepTexts, RecallScope& scope);
    // The parameter holds the entry's value, of its type, already, and no one would hear it set
    // again (no callback on the way up, a device that needs no unchanged notifications): the set
    // would change nothing. The scope, when given, spares the owner's check for entries of the owner
    // found unheard before.
    static bool holdsAlready(const ParameterEntry& entry, RecallScope* scope = nullptr);

    const std::vector<ParameterEntry>& getEntries() const { return entries; }
    std::vector<ParameterEntry>& getEntries() { return entries; }

protected:
    // Whether a parameter may be read from stored content at all.
    static bool isEligible(ParameterBase* parameter);
    // The value the parameter shows now, or the entry's own when keep rules say so.
    AnyValue capturedValue(const ParameterEntry& entry, bool keep);

    // The content of the type's template of this class, when the text is its source: true once
    // the entries and text are the template's.
    bool takeTemplate();
    // Keeps the entries and text just filled from the source text as the template of the class.
    void keepTemplate(const std::string& source);
    // loadText without the templates; `populated` says the content was filled from the model.
    bool readText(bool tolerant, bool& populated, std::string& source);

    // While populate writes the content, writeContentJson keeps the document and the text it wrote
    // from it, so that loadText reads the document instead of parsing its own text back; taken
    // (and dropped) by loadText.
    bool keepWrittenDocument = false;
    std::unique_ptr<Json::Value> writtenDocument;
    std::string writtenText;
    // The text as writeContentJson last wrote it when it held nothing but the entries (or as the
    // type's template gave it so): writing again need not read it back for other members.
    std::weak_ptr<const std::string> parametersOnly;

    std::vector<ParameterEntry> entries;
    std::uint64_t pollCursor = 0;
    std::uint64_t perPollCount = 0;
    bool hasWritableEntry = false;
    // The entries are the type's template, taken at the device's start-up: their recall leaves
    // alone a value its parameter holds already (a tree read from the type's model holds most).
    bool startUpTemplate = false;
};

// Encoding of one value in preset content, by the value's type (see ParameterPreset): integers
// as JSON numbers, floats as hexadecimal floating-point texts, blocks as Base64, the rest as
// text. Exposed for the collection and for tests.
Json::Value encodePresetValue(const AnyValue& value, ParameterBase* parameter, bool& ok);

} // namespace Veyra
