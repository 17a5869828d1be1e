#pragma once
// The symbol engine of the crash symboliser: names, source files and lines of addresses in a
// running process (the crashed program, which waits in its fault handler), read with libdw from
// the process's memory map and the files of its modules.

#include <cstdint>
#include <string>
#include <sys/types.h>

struct Dwfl;

struct FrameSymbol {
    bool hasSymbol = false;
    std::string name;           // demangled where it demangles
    std::uintptr_t address = 0; // the symbol's start address; the address itself without one
    bool hasLine = false;
    std::string file; // the source file as the debug information gives it
    unsigned long line = 0;
    std::string module; // the file of the module holding the address, "" when none
};

class SymbolEngine {
public:
    SymbolEngine() = default;
    ~SymbolEngine();
    SymbolEngine(const SymbolEngine&) = delete;
    SymbolEngine& operator=(const SymbolEngine&) = delete;

    // Reports every module mapped into process. False when its map cannot be read.
    bool Initialize(pid_t process);
    FrameSymbol Lookup(std::uintptr_t address);

private:
    Dwfl* dwfl = nullptr;
};

// The demangled form of a C++ symbol name, or the name itself.
std::string Demangle(const std::string& name);
