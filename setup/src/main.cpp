// The installer program: everything happens in the application's start-up.
#include "SetupApp.h"

namespace {
CSetupApp theApp;
}

int main() {
  theApp.InitInstance();
  return theApp.m_nExitCode;
}
