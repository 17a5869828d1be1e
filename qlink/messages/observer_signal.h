#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <map>
#include <mutex>

namespace Quenta {

// Receives the values a signal carries; the services' receive handlers implement it for
// MessageSignalData and ConnectionResult and are called on the thread that raises the signal.
template <class T>
class ISignalObserver {
public:
    virtual ~ISignalObserver() = default;
    virtual void OnSignal(T& data) = 0;
};

// The library's signal: slots take the value by reference and run in connection order on the
// emitting thread. Keeps which observer each of its connections belongs to. Owned by value by
// the service (or driver) that raises it; connecting and disconnecting are safe from any thread.
template <class T>
class ObserverSignal {
public:
    using Slot = std::function<void(T&)>;

    ObserverSignal() = default;
    ObserverSignal(const ObserverSignal&) = delete;
    ObserverSignal& operator=(const ObserverSignal&) = delete;

    // Connects the observer's OnSignal at the end; the caller keeps the connection. A null
    // observer gives an empty connection.
    boost::signals2::connection ConnectObserver(ISignalObserver<T>* observer)
    {
        if (!observer)
            return {};
        boost::signals2::connection connection = signal_.connect([observer](T& value) { observer->OnSignal(value); });
        std::lock_guard<std::mutex> lock(lock_);
        observers_[connection] = observer;
        return connection;
    }

    void DisconnectObserver(const boost::signals2::connection& connection)
    {
        connection.disconnect();
        std::lock_guard<std::mutex> lock(lock_);
        observers_.erase(connection);
    }

    // Connects a plain handler at the end (the handlers that devices and the program attach).
    boost::signals2::connection Connect(Slot slot) { return signal_.connect(std::move(slot)); }

    void Emit(T& value) { signal_(value); }

    size_t SlotCount() const { return signal_.num_slots(); }

private:
    boost::signals2::signal<void(T&)> signal_;
    std::mutex lock_; // guards observers_
    std::map<boost::signals2::connection, ISignalObserver<T>*> observers_;
};

// One observer's connection to an ObserverSignal, disconnected when this object goes (or on
// Reset). The signal must outlive it. Owned by the observer, used on one thread at a time.
template <class T>
class ObserverConnection {
public:
    ObserverConnection() = default;
    ObserverConnection(ObserverSignal<T>& signal, ISignalObserver<T>* observer)
        : signal_(&signal),
          connection_(signal.ConnectObserver(observer))
    {}
    ObserverConnection(const ObserverConnection&) = delete;
    ObserverConnection& operator=(const ObserverConnection&) = delete;
    ~ObserverConnection() { Reset(); }

    // Replaces any earlier connection of this object.
    void Connect(ObserverSignal<T>& signal, ISignalObserver<T>* observer)
    {
        Reset();
        signal_ = &signal;
        connection_ = signal.ConnectObserver(observer);
    }

    void Reset()
    {
        if (signal_)
            signal_->DisconnectObserver(connection_);
        signal_ = nullptr;
    }
    bool Connected() const { return connection_.connected(); }

private:
    ObserverSignal<T>* signal_ = nullptr;
    boost::signals2::connection connection_;
};

} // namespace Quenta
