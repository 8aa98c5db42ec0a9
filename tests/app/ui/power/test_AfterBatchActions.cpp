// The after-batch actions on this platform: each value runs its own action
// only; shut-down, hibernate and the screen saver reach stand-in services of
// logind and the screen saver on a private D-Bus daemon started here; a
// missing service and a bus that cannot be reached stay silent.
#include <QTest>

#include "AfterBatchActions.h"
#include "DBusTestSupport.h"
#include "SettingsDialogRules.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

// Stands in for the real power actions so the dispatch test sees which action ran without touching
// any bus; both connections are named "none" and never connected, and each override only records
// its name.
class TRecordingPower : public TPowerActions {
 public:
  TRecordingPower() : TPowerActions(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none"))) {}
  bool PowerOff() override { return Record("poweroff"); }
  bool Hibernate() override { return Record("hibernate"); }
  bool StartScreenSaver() override { return Record("screensaver"); }
  // Filled in call order; the host's folder and window functions below append here too, so one
  // list shows everything a value triggered.
  QStringList Calls;

 private:
  // Returns true so the dispatcher sees each power action as sent.
  bool Record(const char* call) {
    Calls << QString::fromLatin1(call);
    return true;
  }
};

// Each value runs on a fresh host and recorder, and the joined call list must be exactly its one
// name; 0 and 6, given as bare numbers, must trigger nothing.
TEST(AfterBatchActionsTest, EachValueRunsItsOwnActionOnly) {
  const struct {
    int action;
    const char* call;
  } cases[] = {{AfterBatchNone, ""},
               {AfterBatchOpenOutputFolder, "open"},
               {AfterBatchExit, "close"},
               {AfterBatchShutDown, "poweroff"},
               {AfterBatchHibernate, "hibernate"},
               {AfterBatchScreenSaver, "screensaver"},
               {0, ""},
               {6, ""}};
  for (const auto& c : cases) {
    TRecordingPower power;
    TAfterBatchHost host;
    host.OpenOutputFolder = [&power] { power.Calls << QStringLiteral("open"); };
    host.CloseWindow = [&power] { power.Calls << QStringLiteral("close"); };
    host.Power = &power;
    RunAfterBatchAction(c.action, host);
    EXPECT_EQ(power.Calls.join(QLatin1Char(' ')), QString::fromLatin1(c.call)) << c.action;
  }
  // A host without its parts does nothing.
  for (int action = -1; action <= 5; ++action) RunAfterBatchAction(action, TAfterBatchHost{});
}

class PowerOnPrivateBusTest : public ::testing::Test {
 protected:
  // Without a running dbus-daemon the bus has no address, and every test in this fixture stops
  // here instead of failing on timeouts.
  void SetUp() override { ASSERT_FALSE(bus_.Address().isEmpty()) << "dbus-daemon did not start"; }
  test::TPrivateBus bus_;
};

TEST_F(PowerOnPrivateBusTest, ShutDownHibernateAndScreenSaverReachTheirServices) {
  test::TStandInService logind(bus_.Connect(QStringLiteral("logind")), QStringLiteral("org.freedesktop.login1"),
                               QStringLiteral("/org/freedesktop/login1"));
  test::TStandInService saver(bus_.Connect(QStringLiteral("saver")), QStringLiteral("org.freedesktop.ScreenSaver"),
                              QStringLiteral("/org/freedesktop/ScreenSaver"));
  // The system and session connections both go to the private bus, so no call can reach the
  // machine's real logind or screen saver.
  TPowerActions power(bus_.Connect(QStringLiteral("system")), bus_.Connect(QStringLiteral("session")));
  EXPECT_TRUE(power.PowerOff());
  EXPECT_TRUE(power.Hibernate());
  EXPECT_TRUE(power.StartScreenSaver());
  // The calls are sent without waiting for an answer, so the recorded list is polled until both
  // arrive; logind's PowerOff and Hibernate take the interactive flag, sent as false.
  QTRY_COMPARE_WITH_TIMEOUT(logind.Calls().size(), 2, 10000);
  EXPECT_EQ(logind.Calls(), (QStringList{QStringLiteral("org.freedesktop.login1.Manager.PowerOff(false)"),
                                         QStringLiteral("org.freedesktop.login1.Manager.Hibernate(false)")}));
  QTRY_COMPARE_WITH_TIMEOUT(saver.Calls().size(), 1, 10000);
  EXPECT_EQ(saver.Calls().value(0), QStringLiteral("org.freedesktop.ScreenSaver.SetActive(true)"));
}

TEST_F(PowerOnPrivateBusTest, AMissingServiceAndAnUnreachableBusStaySilent) {
  TPowerActions power(bus_.Connect(QStringLiteral("system")), bus_.Connect(QStringLiteral("session")));
  // Sent, answered with an error nobody waits for.
  EXPECT_TRUE(power.PowerOff());
  EXPECT_TRUE(power.Hibernate());
  EXPECT_TRUE(power.StartScreenSaver());
  // Runs the event loop once so the error replies arrive and are dropped while the connections
  // still exist.
  QCoreApplication::processEvents();  // the error answers are dropped
  // Both connections share the name "nowhere", so Qt hands back the same unconnected connection
  // twice, and the one disconnect at the end releases it; with no bus, each action reports false.
  TPowerActions nowhere(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")),
                        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
  EXPECT_FALSE(nowhere.PowerOff());
  EXPECT_FALSE(nowhere.Hibernate());
  EXPECT_FALSE(nowhere.StartScreenSaver());
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
