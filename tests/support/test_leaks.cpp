// Linked into every test program of the sanitizer build. Test bodies build scene
// records (objects, surfaces, lights, image stores) the way the program does,
// records that the program keeps until it ends and never frees, and then drop
// them: the leak checker is told to pass over what a test body or fixture set-up
// allocated.
// The programs the end-to-end tests run (lumdraw) are checked in full.
extern "C" const char* __lsan_default_suppressions() { return "leak:TestBody\nleak:SetUp\n"; }
