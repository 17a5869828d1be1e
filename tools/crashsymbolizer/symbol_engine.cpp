/*
 * Turns addresses of a running process into symbol names and source lines with libdwfl. Initialize
 * opens the session and reports the process's modules; Lookup then finds the module of an address
 * and asks its symbols first, its debug information second. Without a session Lookup returns just
 * the address.
 */
#include "symbol_engine.h"

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace {

char* debugInfoPath = nullptr;

// The session keeps a pointer to this table, so it has static storage. The null debugInfoPath
// selects libdwfl's default search path.
const Dwfl_Callbacks ProcessCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    &debugInfoPath,
};

// Whether a function of the debug information holds address. The line lookup alone takes the
// nearest line of some unit even for code compiled without debug information (start-up files).
bool InDebugInformation(Dwfl_Module* module, std::uintptr_t address)
{
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias);
    if (!unit)
        return false;
    Dwarf_Die* scopes = nullptr;
    // The debug information uses the module's own addresses: with a bias of 0x7f0000000000,
    // 0x7f0000001234 is looked up as 0x1234. No scope (0) and an error (-1) both count as not
    // found.
    const int count = dwarf_getscopes(unit, address - bias, &scopes);
    std::free(scopes);
    return count > 0;
}

} // namespace

SymbolEngine::~SymbolEngine()
{
    if (dwfl)
        dwfl_end(dwfl);
}

bool SymbolEngine::Initialize(pid_t process)
{
    dwfl = dwfl_begin(&ProcessCallbacks);
    if (!dwfl)
        return false;
    dwfl_report_begin(dwfl);
    const int reported = dwfl_linux_proc_report(dwfl, process);
    // Closes the report begun above; lookups need it finished.
    dwfl_report_end(dwfl, nullptr, nullptr);
    return reported == 0;
}

FrameSymbol SymbolEngine::Lookup(std::uintptr_t address)
{
    FrameSymbol symbol;
    symbol.address = address;
    Dwfl_Module* module = dwfl ? dwfl_addrmodule(dwfl, address) : nullptr;
    if (!module)
        return symbol;
    const char* moduleName = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (moduleName && moduleName[0] == '/')
        symbol.module = moduleName;

    GElf_Off offset = 0;
    GElf_Sym elfSymbol{};
    const char* name = dwfl_module_addrinfo(module, address, &offset, &elfSymbol, nullptr, nullptr, nullptr);
    if (name && name[0]) {
        symbol.hasSymbol = true;
        symbol.name = Demangle(name);
        // Start of the symbol: 0x1234 at offset 0x34 gives 0x1200. The line lookup below still
        // uses the address passed in.
        symbol.address = address - offset;
    }
    if (!InDebugInformation(module, address))
        return symbol;
    if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
        int lineNumber = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (file && lineNumber > 0) {
            symbol.hasLine = true;
            symbol.file = file;
            symbol.line = static_cast<unsigned long>(lineNumber);
        }
    }
    return symbol;
}

std::string Demangle(const std::string& name)
{
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                          &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : name;
}
