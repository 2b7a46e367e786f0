/*
 * Installs failure hooks first, then enters a run that never returns.
 */
#include "base/failure.h"
#include "control/main_flow.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  quell::InstallFailureHooks();
  quell::KeepMemoryReserve();
  quell::InitHostPlatform(argc, argv);
  quell::RunMainFlow();
}
