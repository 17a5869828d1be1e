#pragma once

class CTinyJS;

// The String and RegExp methods of the library. Stateless; registerNatives runs on the thread that
// owns the interpreter it is given, and the natives on the thread that runs that interpreter.
class CScriptStringLibrary {
public:
    // Adds the natives to the interpreter's root, in the order scripts have always seen them.
    static void registerNatives(CTinyJS& js);
};
