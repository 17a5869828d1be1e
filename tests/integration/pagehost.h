#pragma once
// The back end the program's page talks to, for the page's tests: the real HTTP server with the
// web front end's request handler over resources/malvent, the real control API server on
// loopback, the real file management handler over a temporary data folder, and the real
// PARAMETER and DEVICE_DISCOVERY handlers over the in-memory model.

#include "controlapi/messagehandler.h"

#include "files/filemanagementpartners.h"

#include "modelcontract/interfaces/deviceinfo.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <string>

namespace PageTest {

// DEVICE_DISCOVERY: the program's own handler, its discovery callback installed in the running
// test's in-memory model. Message-processing thread.
class TestDiscoveryHandler : public MessageHandler {
public:
    // Once the test's model is in place: the handler's publishers made, its callbacks installed.
    void Attach();
    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    void Reset() override;

    // Adds the device to the model's discovered devices and delivers it as the bridge would.
    void Announce(const Veyra::CNetDeviceInfo& device);
};

// The save supervisor as far as closing goes: counts CancelExit, refuses everything else.
class ClosingSaveSupervisor : public ISaveSupervisor {
public:
    bool SaveVenue(FileInfo&, FileSystemError& error, bool, bool) override { return Refuse(error); }
    void MarkVenueSaved(const FileInfo&) override {}
    bool LoadVenue(FileInfo&, FileSystemError& error, bool) override { return Refuse(error); }
    bool LoadVenueAsExample(FileInfo&, FileSystemError& error) override { return Refuse(error); }
    bool LoadChosenExample(FileInfo&, FileSystemError& error) override { return Refuse(error); }
    bool LoadVenueFromNetwork(FileInfo&, FileSystemError& error) override { return Refuse(error); }
    bool LoadVenueFromRecoveryFile(FileInfo&, const QString&, const QString&, FileSystemError& error, bool&) override
    {
        return Refuse(error);
    }
    void NewVenue(bool) override {}
    void SetVenueFileInfo(const QString&, const QString&, bool) override {}
    bool IsVenueFile(const QString&, const QString&) const override { return false; }
    void CancelExit() override { ++cancelExits; }
    void FlushSaveToDevices() override {}
    void SetSaveToDevicesEnabled(bool) override {}

    std::atomic<int> cancelExits{0};

private:
    static bool Refuse(FileSystemError& error)
    {
        error.Set(501, "Not part of the page's test host");
        return false;
    }
};

// Registered once under a topic; forwards to the handler of the running test (the server keeps
// its topic map for the life of the process). Set it only while the server is stopped.
class Forwarder : public MessageHandler {
public:
    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override
    {
        return target ? target->ProcessMessage(response, std::move(info), std::move(data)) : false;
    }
    void ClientDisconnected(std::string connectionId) override
    {
        if (target)
            target->ClientDisconnected(std::move(connectionId));
    }
    void Reset() override
    {
        if (target)
            target->Reset();
    }

    MessageHandler* target = nullptr;
};

} // namespace PageTest
