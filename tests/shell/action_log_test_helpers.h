// The receiving side of the usage log for tests: a cloud client on a local socket that records
// the frames it takes, and the reading and deciphering of a frame's block.
#pragma once

#include "uActionLog.h"
#include "uSAES.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The record a data text carries, deciphered as the receiving side does it with the key texts.
inline QString decipherData(const QString& data, const QStringList& keys)
{
    if (data.size() < 3 || !data.startsWith(QLatin1Char('\'')) || !data.endsWith(QLatin1Char('\'')))
        return {};
    const int index = data.at(1).digitValue() - 1;
    if (index < 0 || index > 3)
        return {};
    const QByteArray keyText = ActionLogKeyOf(keys.value(index)).toLatin1();
    TAESKey128 key {};
    std::copy_n(keyText.constData(), 16, key.begin());
    TAESExpandedKey128 schedule;
    AesExpandKey(key, schedule);
    AesInvertKey(schedule);
    QByteArray bytes = QByteArray::fromBase64(data.mid(2, data.size() - 3).toLatin1());
    if (bytes.size() % 16 != 0)
        return {};
    for (qsizetype pos = 0; pos < bytes.size(); pos += 16) {
        auto* block = reinterpret_cast<uint8_t*>(bytes.data() + pos);
        AesDecryptBlock(block, schedule, block);
    }
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

inline QString fixedText(const QByteArray& block, int offset, int chars)
{
    QString text;
    for (int i = 0; i < chars; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(block.constData() + offset + 2 * i);
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text;
}

struct TBlockTexts {
    QString Sender, Url, Data;
};

inline TBlockTexts readBlock(const QByteArray& block)
{
    using namespace ActionLogBlock;
    return {fixedText(block, 0, SenderChars), fixedText(block, SenderChars * 2, UrlChars),
        fixedText(block, (SenderChars + UrlChars) * 2, DataChars)};
}

// A cloud client on a local socket: takes frames and answers one byte each. A client that
// never reads only listens; connections then wait in its backlog.
class FakeCloudClient {
public:
    FakeCloudClient(const QString& path, bool reads)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy_n(name.constData(), name.size(), address.sun_path);
        EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(FFd, 16), 0);
        if (reads)
            FThread = std::thread([this] { serve(); });
    }
    ~FakeCloudClient()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        ::close(FFd);
    }

    // The frames received so far, after waiting up to `ms` for `count` of them.
    std::vector<QByteArray> Frames(size_t count, int ms = 5000)
    {
        std::unique_lock lock(FMutex);
        FArrived.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FFrames.size() >= count; });
        return FFrames;
    }

private:
    void serve()
    {
        while (!FStop) {
            pollfd item {FFd, POLLIN, 0};
            if (::poll(&item, 1, 20) <= 0)
                continue;
            const int client = ::accept(FFd, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray frame;
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(client, buffer, sizeof(buffer));
                if (got <= 0)
                    break;
                frame.append(buffer, got);
                if (frame.size() >= 8
                    && frame.size() >= 8 + qFromLittleEndian<quint32>(frame.constData() + 4))
                    break;
            }
            if (!frame.isEmpty()) {
                {
                    const std::lock_guard lock(FMutex);
                    FFrames.push_back(frame);
                    FArrived.notify_all();
                }
                const char answer = 1;
                (void)!::write(client, &answer, 1);
            }
            ::close(client);
        }
    }

    int FFd = -1;
    std::atomic<bool> FStop {false};
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FArrived;
    std::vector<QByteArray> FFrames;
};

// The actions and their parameters a client received, deciphered with the built-in keys, after
// waiting up to `ms` for `count` frames.
inline QList<QPair<QString, QString>> LoggedActions(FakeCloudClient& client, size_t count, int ms)
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray& frame : client.Frames(count, ms)) {
        const QString json = decipherData(readBlock(frame.mid(ActionLogBlock::FrameHeaderSize)).Data,
            TActionLogSettings::BuiltIn().KeyTexts);
        const QJsonObject record = QJsonDocument::fromJson(json.toUtf8()).object();
        out.append({record.value(QStringLiteral("ActionName")).toString(),
            record.value(QStringLiteral("ActionParam")).toString()});
    }
    return out;
}
