/*
 * Carries out the after-batch action chosen by number. Window actions go to the host's callbacks.
 * Power actions go to TPowerActions, which sends D-Bus calls without waiting for a reply: to
 * logind on the system bus, or to the screen saver on the session bus.
 */
#include "AfterBatchActions.h"

#include <QDBusMessage>

#include "SettingsDialogRules.h"

namespace vidora {
namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Sends a call whose answer nobody waits for.
bool Send(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
          const QString& method, const QVariantList& arguments) {
  // A bus that is not connected fails here, before any message is built.
  if (!bus.isConnected()) return false;
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  // True only means the message was handed to the connection; no reply is awaited.
  return bus.send(message);
}

}  // namespace

TPowerActions::TPowerActions() : TPowerActions(QDBusConnection::systemBus(), QDBusConnection::sessionBus()) {}

TPowerActions::TPowerActions(QDBusConnection systemBus, QDBusConnection sessionBus)
    : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {}

bool TPowerActions::PowerOff() {
  // The single false argument is logind's flag for a non-interactive request.
  return Send(systemBus_, kLogindService, kLogindPath, kLogindManager, QStringLiteral("PowerOff"), {false});
}

bool TPowerActions::Hibernate() {
  return Send(systemBus_, kLogindService, kLogindPath, kLogindManager, QStringLiteral("Hibernate"), {false});
}

bool TPowerActions::StartScreenSaver() {
  // The screen saver's interface has the same name as its service.
  return Send(sessionBus_, kScreenSaverService, kScreenSaverPath, kScreenSaverService,
              QStringLiteral("SetActive"), {true});
}

void RunAfterBatchAction(int action, const TAfterBatchHost& host) {
  // Each case does nothing when its host member is empty or null, and the results of the power
  // calls are dropped; -1 and unknown numbers fall to default.
  switch (action) {
    case AfterBatchOpenOutputFolder:
      if (host.OpenOutputFolder) host.OpenOutputFolder();
      break;
    case AfterBatchExit:
      if (host.CloseWindow) host.CloseWindow();
      break;
    case AfterBatchShutDown:
      if (host.Power) host.Power->PowerOff();
      break;
    case AfterBatchHibernate:
      if (host.Power) host.Power->Hibernate();
      break;
    case AfterBatchScreenSaver:
      if (host.Power) host.Power->StartScreenSaver();
      break;
    default: break;
  }
}

}  // namespace vidora
