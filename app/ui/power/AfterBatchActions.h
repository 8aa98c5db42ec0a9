// What the main window does when a batch is over, on this platform: open the
// output folder, close the window, shut the computer down or hibernate it
// through logind, start the screen saver.
//
// Shut-down and hibernate ask org.freedesktop.login1.Manager (PowerOff,
// Hibernate, not interactive) on the system bus; the screen saver is
// org.freedesktop.ScreenSaver's SetActive(true) on the session bus.  The
// requests are sent without waiting for an answer: a missing service, a
// refusal or a bus that cannot be reached stays silent, as every after-batch
// action does.  Logind decides whether the caller may power off; there is
// no privilege to enable first.
//
// Main thread (Qt D-Bus connections are used from the thread that made them).
#pragma once

#include <QDBusConnection>

#include <functional>

namespace vidora {

class TPowerActions {
 public:
  // The system bus for logind and the session bus for the screen saver (Qt
  // honours DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS).
  TPowerActions();
  // Both requests on the given buses (tests: a private bus).
  TPowerActions(QDBusConnection systemBus, QDBusConnection sessionBus);
  virtual ~TPowerActions() = default;

  // True when the request went out on a connected bus (not whether it was
  // granted).
  virtual bool PowerOff();
  virtual bool Hibernate();
  virtual bool StartScreenSaver();

 private:
  QDBusConnection systemBus_;
  QDBusConnection sessionBus_;
};

// The window's side of the after-batch actions.
struct TAfterBatchHost {
  std::function<void()> OpenOutputFolder;
  std::function<void()> CloseWindow;  // the close query runs
  TPowerActions* Power = nullptr;
};

// Carries out AfterBatchAction (-1 none, 1 open the output folder, 2 exit,
// 3 shut down, 4 hibernate, 5 screen saver); other values do nothing.
void RunAfterBatchAction(int action, const TAfterBatchHost& host);

}  // namespace vidora
