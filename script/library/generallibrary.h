#pragma once

class CTinyJS;

// The general functions of the library: trace, dump, clone, JSON.stringify and the Array
// helpers. Stateless; registerNatives runs on the thread that owns the interpreter it is given.
class CScriptGeneralLibrary {
public:
    // Adds the natives to the interpreter's root, in the order scripts have always seen them.
    static void registerNatives(CTinyJS& js);
};
