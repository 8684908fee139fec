// What the tests of Tessiva's TCP remote control share: clients on real
// sockets of this machine, waits with a guard against a hang, the loop run
// as the program runs it, and a window listening on a free port.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include <sys/socket.h>

#include "modalanswerer.h"
#include "namedpipe.h"
#include "remotecommand.h"
#include "test_config_fixture.h"

using namespace configtest;

namespace remotetest {

// Waits for events at most this long for a network step; never reached
// when the window works.
constexpr int hangGuardMs = 10000;

// A port nobody listens on right now.
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port");
    return probe.serverPort();
}

struct Client {
    QTcpSocket socket;

    bool connectTo(const QHostAddress &address, quint16 port)
    {
        socket.connectToHost(address, port);
        return QTest::qWaitFor([&] {
            return socket.state() == QAbstractSocket::ConnectedState
                   || socket.state() == QAbstractSocket::UnconnectedState;
        }, hangGuardMs) && socket.state() == QAbstractSocket::ConnectedState;
    }
    // Sends raw bytes and returns the one reply line (empty when none came).
    QByteArray ask(const QByteArray &bytes)
    {
        socket.write(bytes);
        return reply();
    }
    QByteArray reply()
    {
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, hangGuardMs))
            return QByteArray();
        return socket.readLine();
    }
    QByteArrayList replies(int count)
    {
        QByteArrayList got;
        while (got.size() < count) {
            const QByteArray line = reply();
            if (line.isEmpty())
                break;
            got.append(line);
        }
        return got;
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([&] {
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, hangGuardMs);
    }
};

// The client sockets the window holds: each one's memory (its buffers) goes
// with it.
inline int liveSockets(MainWindow &window)
{
    return window.findChildren<QTcpSocket *>().size();
}

inline bool waitLiveSockets(MainWindow &window, int count)
{
    return QTest::qWaitFor([&] { return liveSockets(window) == count; }, hangGuardMs);
}

inline bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

inline size_t previewStarts()
{
    size_t n = 0;
    for (const Words &b : sim::board().trace().blocks(4))
        n += b.size() == 5 && b[0] == 0x04000004u && b[4] == 0x30000000u;
    return n;
}

inline QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Once started, acts on the first message box the window opens, and only on
// that one; asked tells whether one has opened.
class OnFirstQuestion {
public:
    explicit OnFirstQuestion(std::function<void(QMessageBox *)> act)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || asked)
                return;
            asked = true;
            act(box);
        });
    }
    void start() { timer.start(); }

    bool asked = false;

private:
    QTimer timer;
};

// Runs the event loop as the program's own loop runs it, without the
// pauses of QTest's waits between turns, until done() holds or the guard
// passes; whether done() holds.
inline bool runLoopUntil(const std::function<bool()> &done, int guardMs = 4 * hangGuardMs)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    guard.start(guardMs);
    if (!done())
        loop.exec();
    return done();
}

// Shuts the client's sending side, as netcat-style tools do after their
// input: the window sees the end of the client's data, and the client still
// reads.
inline void shutSending(Client &client)
{
    ::shutdown(int(client.socket.socketDescriptor()), SHUT_WR);
}

// Makes the client's close reset the connection instead of ending it in
// order, as a killed process or a dropped link would.
inline void resetOnClose(Client &client)
{
    const linger reset{1, 0};
    ::setsockopt(int(client.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                 sizeof reset);
}

class RemoteWindowTest : public TessivaWindowTest {
protected:
    // A window listening on a free port of the loopback address.
    std::unique_ptr<MainWindow> listening(Keys keys = baseSettings(),
                                          const sim::SimConfig &config = sim::SimConfig())
    {
        port = freePort();
        auto window = build(withKeys(keys, {{"Network/Port", port}}), config);
        widget<QPushButton>(*window, "netListen")->click();
        return window;
    }
    quint16 port = 0;
};

}  // namespace remotetest
