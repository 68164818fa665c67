// Machine identifiers written into exchange files (processor, network card, root disk): one
// seam read without privileges, with a fake for tests. The values are never logged.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {

class IMachineIds {
public:
    virtual ~IMachineIds() = default;
    // Each answers an empty text when the machine does not tell; none of them raises.
    virtual QString processorId() = 0;
    // The first non-loopback network card's hardware address as the system writes it.
    virtual QString networkCardAddress() = 0;
    virtual QString rootDiskId() = 0;
};

// The identifiers now in use: the Linux reader unless a test installed its own.
IMachineIds& machineIds();

// The Linux reader with `root` standing for "/" (tests give a folder laid out like /proc, /etc
// and /sys). The processor: the "Serial" line of /proc/cpuinfo, else /etc/machine-id. The card:
// the first interface by name that is not "lo" and has an address other than all zeros, in
// capitals with "-". The disk: the first block device that is not a loop or RAM disk and has a
// serial (device/serial, else serial).
std::unique_ptr<IMachineIds> LinuxMachineIdsUnder(const QString& root);

// Installs `ids` while alive (tests).
class ScopedMachineIds {
public:
    explicit ScopedMachineIds(IMachineIds& ids);
    ~ScopedMachineIds();
    ScopedMachineIds(const ScopedMachineIds&) = delete;
    ScopedMachineIds& operator=(const ScopedMachineIds&) = delete;

private:
    IMachineIds* previous_;
};

// Fixed answers (tests); `networkCalls` counts the network card questions.
class FakeMachineIds final : public IMachineIds {
public:
    QString processor, network, disk;
    int networkCalls = 0;
    QString processorId() override { return processor; }
    QString networkCardAddress() override
    {
        ++networkCalls;
        return network;
    }
    QString rootDiskId() override { return disk; }
};

// The network card address written into data-exchange files. The machine's address has every
// character other than '-', digits, 'A'-'F' and 'a'-'z' replaced ('F' above code 32, '0'
// otherwise) and is kept for later calls; without one, a made-up address of six pairs below
// 200 in capital hexadecimal ("0A-C7-...") is answered and not kept.
QString GetMacAddress();
// Forgets the kept address (tests).
void ResetMacAddress();

} // namespace platform
