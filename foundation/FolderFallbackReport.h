#pragma once
// A documents folder that cannot be had is reported once per program run
// (InitSystemSettings); this starts a new run's count, as the test programs
// do before every case.

void ForgetFolderFallbackReport();
