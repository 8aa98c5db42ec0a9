// The journey driver: a library the test preloads into the real program
// (LD_PRELOAD).  Its start-up function runs when the program creates its
// application object; when VIDORA_JOURNEY_STEPS names a steps file it starts
// the journey runner, which waits for the main window and does the steps.
#include <QCoreApplication>
#include <QMetaObject>

#include "JourneyRunner.h"

namespace {

void StartJourney() {
  // Programs the product starts (the desktop's folder opener) are not driven.
  qunsetenv("LD_PRELOAD");
  if (qEnvironmentVariableIsEmpty("VIDORA_JOURNEY_STEPS")) return;
  // Owned by the application object; started once its event loop runs.
  auto* runner = new vidora::journey::TJourneyRunner(QCoreApplication::instance());
  QMetaObject::invokeMethod(runner, [runner] { runner->Begin(); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartJourney)
