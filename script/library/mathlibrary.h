#pragma once

class CTinyJS;

// The Math object: its functions and constants. Stateless; registerNatives runs on the thread that
// owns the interpreter it is given, and the natives on the thread that runs that interpreter.
class CScriptMathLibrary {
public:
    // Adds the natives to the interpreter's root, in the order scripts have always seen them.
    static void registerNatives(CTinyJS& js);
};
