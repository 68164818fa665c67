// Machine identifiers read from /proc and /sys without privileges, and the network card
// address text of the exchange files.
#include "uMachineIds.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <utility>

namespace platform {

namespace {

QString ReadSmallTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming drops the final newline, which would otherwise spoil comparisons with fixed texts
    // such as the all-zero address.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

class LinuxMachineIds final : public IMachineIds {
public:
    // The root is put in front of paths that begin with "/", so it is given without a slash at its
    // end.
    explicit LinuxMachineIds(QString root)
        : root_(std::move(root))
    {
    }

    QString processorId() override
    {
        // x86 processors publish no serial; the machine id stands in for it there.
        const QString text = ReadSmallTextFile(root_ + QStringLiteral("/proc/cpuinfo"));
        for (const QString& line : text.split(u'\n')) {
            if (line.startsWith(QLatin1String("Serial")))
                return line.section(u':', 1).trimmed();
        }
        return ReadSmallTextFile(root_ + QStringLiteral("/etc/machine-id"));
    }
    QString networkCardAddress() override
    {
        const QDir net(root_ + QStringLiteral("/sys/class/net"));
        // Sorted by name, so the choice does not depend on directory order: eth0 is asked before
        // wlan0.
        for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (name == QLatin1String("lo"))
                continue;
            const QString address = ReadSmallTextFile(net.filePath(name + QStringLiteral("/address")));
            // An interface without a usable address is passed over; "0a:1b:2c:3d:4e:5f" is
            // answered as "0A-1B-2C-3D-4E-5F".
            if (!address.isEmpty() && address != QLatin1String("00:00:00:00:00:00"))
                return address.toUpper().replace(u':', u'-');
        }
        return {};
    }
    QString rootDiskId() override
    {
        const QDir block(root_ + QStringLiteral("/sys/block"));
        for (const QString& name : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (name.startsWith(QLatin1String("loop")) || name.startsWith(QLatin1String("ram")))
                continue;
            // Drivers differ in where they publish the serial, so both places are tried before the
            // next disk.
            QString serial = ReadSmallTextFile(block.filePath(name + QStringLiteral("/device/serial")));
            if (serial.isEmpty())
                serial = ReadSmallTextFile(block.filePath(name + QStringLiteral("/serial")));
            if (!serial.isEmpty())
                return serial;
        }
        return {};
    }

private:
    QString root_; // stands for "/"; empty on the real system
};

// Null means the Linux reader. Not owned: installed identifiers must outlive their use here.
IMachineIds* g_machineIds = nullptr;
// Empty means that no address is kept yet.
QString g_keptMacAddress;

QString MadeUpMacAddress()
{
    QStringList pairs;
    // Each pair is padded to two digits: 10 gives "0A", and the largest value, 199, gives "C7".
    for (int i = 0; i < 6; ++i)
        pairs << QStringLiteral("%1")
                     .arg(QRandomGenerator::global()->bounded(200), 2, 16, QLatin1Char('0'))
                     .toUpper();
    return pairs.join(u'-');
}

QString CleanMacAddress(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        const bool kept
            = u == u'-' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'z');
        // The length never changes. A colon would become 'F' here ("0A:1B" gives "0AF1B"), which
        // is why the Linux reader has already turned colons into dashes.
        if (!kept)
            c = u > 32 ? u'F' : u'0';
    }
    return result;
}

} // namespace

IMachineIds& machineIds()
{
    static LinuxMachineIds linuxIds {QString()};
    return g_machineIds ? *g_machineIds : linuxIds;
}

std::unique_ptr<IMachineIds> LinuxMachineIdsUnder(const QString& root)
{
    return std::make_unique<LinuxMachineIds>(root);
}

ScopedMachineIds::ScopedMachineIds(IMachineIds& ids)
    : previous_(g_machineIds)
{
    // The former pointer comes back in the destructor, so nested scopes work when they end in
    // reverse order.
    g_machineIds = &ids;
}

ScopedMachineIds::~ScopedMachineIds()
{
    g_machineIds = previous_;
}

QString GetMacAddress()
{
    // A kept address wins over identifiers installed later; ResetMacAddress must be called before
    // they are asked.
    if (!g_keptMacAddress.isEmpty())
        return g_keptMacAddress;
    const QString address = machineIds().networkCardAddress();
    // Not kept, so the next call asks the machine again and, if it still has no address, makes up
    // a new one.
    if (address.isEmpty())
        return MadeUpMacAddress();
    g_keptMacAddress = CleanMacAddress(address);
    return g_keptMacAddress;
}

void ResetMacAddress()
{
    g_keptMacAddress.clear();
}

} // namespace platform
