// A private D-Bus daemon for tests (dbus-daemon from Debian, session
// configuration, its own address) and a stand-in service on it that records
// the calls it receives and answers each with an empty reply.
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace vidora::test {

class TPrivateBus {
 public:
  TPrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~TPrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;

  const QString& Address() const { return address_; }
  // A new connection to the bus under its own name.
  QDBusConnection Connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// "<interface>.<member>(<arguments>)" of every call a path receives.
class TStandInObject : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QStringList arguments;
    for (const QVariant& argument : message.arguments()) arguments << argument.toString();
    Calls << message.interface() + QLatin1Char('.') + message.member() + QLatin1Char('(') +
                 arguments.join(QLatin1Char(',')) + QLatin1Char(')');
    connection.send(message.createReply());
    return true;
  }
  QStringList Calls;
};

// A service name on the bus with one object path.
class TStandInService {
 public:
  TStandInService(QDBusConnection connection, const QString& service, const QString& path)
      : connection_(std::move(connection)), service_(service), path_(path) {
    EXPECT_TRUE(connection_.registerService(service_)) << service_.toStdString();
    EXPECT_TRUE(connection_.registerVirtualObject(path_, &object_)) << path_.toStdString();
  }
  ~TStandInService() {
    connection_.unregisterObject(path_);
    connection_.unregisterService(service_);
  }
  const QStringList& Calls() const { return object_.Calls; }

 private:
  QDBusConnection connection_;
  QString service_;
  QString path_;
  TStandInObject object_;
};

}  // namespace vidora::test
