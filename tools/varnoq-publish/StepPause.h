#pragma once
// The steps of a publish by name, for tests that stop a publish at a chosen one: with
// VARNOQ_PUBLISH_STOP_AFTER=<step> the program stops itself (as SIGSTOP does; Linux
// only) once that step is done, so a test can run launchers against the site exactly
// as the step left it, then kill or continue the publish.
namespace publish {

void StepDone(const char* step);

} // namespace publish
