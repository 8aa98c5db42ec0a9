// SIGTERM, SIGINT and SIGHUP reach the owner's function on its own thread,
// and the signals get their previous meaning back afterwards.
#include "QuitSignals.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <csignal>
#include <vector>

#include "UiTestSupport.h"

namespace vidora {
namespace {

TEST(QuitSignals, EachSignalReachesTheOwnerOnItsThread) {
  std::vector<int> received;
  bool onOwnerThread = true;
  {
    const TQuitSignals quitSignals([&](int signal) {
      received.push_back(signal);
      onOwnerThread = onOwnerThread && QThread::currentThread() == qApp->thread();
    });
    ASSERT_TRUE(quitSignals.Installed());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ASSERT_EQ(raise(signal), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), size_t(3), 5000);
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    EXPECT_TRUE(onOwnerThread);

    // A second instance would steal the first one's signals: it refuses.
    const TQuitSignals second([](int) {});
    EXPECT_FALSE(second.Installed());
  }
  struct sigaction now = {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the previous handler is back";
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
