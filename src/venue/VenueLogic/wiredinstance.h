#pragma once

#include <QtGlobal>

#include <atomic>

// A process without the program's start-up (a test, a benchmark) may name the one function that
// wires its services the way the start-up does; it runs once, the first time a service is asked
// for before anything installed it. The program names none: its start-up installs every service
// before the first caller.
class ProcessWiring {
public:
    using Wire = void (*)();
    static void Set(Wire wire) { wiring.store(wire, std::memory_order_release); }
    // False when there was none to run (or it ran already).
    static bool Run()
    {
        const Wire wire = wiring.exchange(nullptr, std::memory_order_acq_rel);
        if (!wire)
            return false;
        wire();
        return true;
    }

private:
    static inline std::atomic<Wire> wiring{nullptr};
};

// The one process-wide instance of a service that takes its collaborators in its constructor. The
// start-up wiring builds the service and installs it here; the service's GetInstance() answers with
// it. A caller that asks before the wiring ran meets a wiring fault: the program stops, naming the
// service, rather than run a service built over nothing.
template <class Service>
class WiredInstance {
public:
    // `service` outlives every caller of Get (the wiring keeps it until exit); null uninstalls.
    static void Install(Service* service) { instance.store(service, std::memory_order_release); }
    static bool IsInstalled() { return instance.load(std::memory_order_acquire) != nullptr; }
    static Service& Get(const char* name)
    {
        Service* service = instance.load(std::memory_order_acquire);
        if (!service && ProcessWiring::Run())
            service = instance.load(std::memory_order_acquire);
        if (!service)
            qFatal("%s was asked for before the start-up wiring built it", name);
        return *service;
    }

private:
    static inline std::atomic<Service*> instance{nullptr};
};
