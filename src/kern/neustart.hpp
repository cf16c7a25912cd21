#pragma once

// A restart of the whole application, asked for by a command: the normal
// end runs (children ended, database checkpoint) and the program then
// replaces itself with a fresh start of the installed executable.
namespace neustart {

// Ends the process shortly (the command's answer goes out first) and marks
// the end as a restart.
void anfordern();
bool angefordert();

// Called once at start: remembers the program's path, which a restart runs
// (after an update, the new program in its place).
void programm_merken();

// Called at the very end instead of leaving; returns only when the new start
// could not be made.
void ausfuehren(char** argv);

}  // namespace neustart
